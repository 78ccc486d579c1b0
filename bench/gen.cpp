// Writes a deterministic stream of object records that looks like a real
// library: modules, each with a heading, five to ten areas, symbol records
// of both kinds, and the text and relocation lines that make up most of a
// real object file (about a third of the lines are symbol records).
//
//   velnm_gen stream MIB SEED FILE    one stream of MIB MiB
//   velnm_gen tree COUNT SEED DIR     COUNT small files DIR/mNNNNN.obj
//   velnm_gen symbols COUNT SEED FILE COUNT symbol records under one heading,
//                                     a fifth of them references, for the
//                                     sorted listing and --unresolved
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

// A small, fast, seeded generator (xorshift64*), the same on every machine.
struct rng {
    std::uint64_t s;
    std::uint64_t next() {
        s ^= s >> 12;
        s ^= s << 25;
        s ^= s >> 27;
        return s * 2685821657736338717ull;
    }
    unsigned below(unsigned n) { return static_cast<unsigned>(next() % n); }
};

const char* const areas[] = {"_CODE", "_DATA", "_BSS", "_CODE", "VECTORS", "_INITIALIZED",
                             "_GSINIT", "_HOME", "_CABS", "_XINIT"};
const char* const stems[] = {"uart", "timer", "adc", "spi", "i2c", "gpio", "crc", "fifo",
                             "fmul", "fdiv", "printf", "memcpy", "strlen", "isr", "main"};

std::string name(rng& r) {
    std::string n = stems[r.below(sizeof stems / sizeof *stems)];
    n += '_';
    unsigned len = 3 + r.below(9);
    for (unsigned i = 0; i < len; ++i) n += static_cast<char>('a' + r.below(26));
    return n;
}

void text_line(rng& r, std::string& out, char kind) {
    char buf[8];
    out += kind;
    unsigned bytes = kind == 'T' ? 8 + r.below(10) : 4 + r.below(8);
    for (unsigned i = 0; i < bytes; ++i) {
        std::snprintf(buf, sizeof buf, " %02X", r.below(256));
        out += buf;
    }
    out += '\n';
}

// One module: a heading, its areas, and per area symbols, text and
// relocation lines.
void module(rng& r, std::string& out) {
    char buf[160];
    std::string mod = name(r);
    unsigned nareas = 5 + r.below(6);
    std::snprintf(buf, sizeof buf, "XL2\nH %u areas %u global symbols\nM %s\nL0 %s\n", nareas,
                  nareas * 3, mod.c_str(), mod.c_str());
    out += buf;
    for (unsigned a = 0; a < nareas; ++a) {
        std::snprintf(buf, sizeof buf, "A %s size %x flags %x\n", areas[r.below(10)], r.below(0x4000),
                      r.below(16));
        out += buf;
        unsigned nsyms = 2 + r.below(4);
        for (unsigned s = 0; s < nsyms; ++s) {
            bool def = r.below(3) != 0;
            std::snprintf(buf, sizeof buf, "S %s %s%04X\n", name(r).c_str(), def ? "Def" : "Ref",
                          def ? r.below(0x10000) : 0);
            out += buf;
            text_line(r, out, 'T');
            if (r.below(2) != 0) text_line(r, out, 'R');
        }
    }
}

bool write_file(const std::string& path, const std::string& data) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
    return std::fclose(f) == 0 && ok;
}

int stream(std::uint64_t mib, rng& r, const char* path) {
    std::FILE* f = std::fopen(path, "wb");
    if (f == nullptr) return 1;
    const std::uint64_t want = mib << 20;
    std::uint64_t written = 0;
    std::string chunk;
    while (written < want) {
        chunk.clear();
        while (chunk.size() < (1u << 20)) module(r, chunk);
        std::fwrite(chunk.data(), 1, chunk.size(), f);
        written += chunk.size();
    }
    return std::fclose(f) == 0 ? 0 : 1;
}

int tree(unsigned count, rng& r, const char* dir) {
    std::filesystem::create_directories(dir);
    char file[32];
    for (unsigned i = 0; i < count; ++i) {
        std::string data;
        module(r, data);
        std::snprintf(file, sizeof file, "/m%05u.obj", i);
        if (!write_file(std::string(dir) + file, data)) return 1;
    }
    return 0;
}

// One group of `count` symbols in a few areas: a worst case for what the
// sorted listing holds at once. Names repeat now and then, so that some
// references are resolved by a definition elsewhere and some are not.
int symbols(std::uint64_t count, rng& r, const char* path) {
    std::FILE* f = std::fopen(path, "wb");
    if (f == nullptr) return 1;
    std::string chunk = "L0 big\n";
    char buf[160];
    for (std::uint64_t i = 0; i < count; ++i) {
        if (i % 1000 == 0) {
            std::snprintf(buf, sizeof buf, "A %s size %x flags 0\n", areas[r.below(10)], r.below(0x4000));
            chunk += buf;
        }
        bool def = r.below(5) != 0;
        std::snprintf(buf, sizeof buf, "S %s_%x %s%X\n", name(r).c_str(), r.below(1u << 20), def ? "Def" : "Ref",
                      def ? static_cast<unsigned>(r.next()) : 0u);
        chunk += buf;
        if (chunk.size() >= (1u << 20)) {
            std::fwrite(chunk.data(), 1, chunk.size(), f);
            chunk.clear();
        }
    }
    std::fwrite(chunk.data(), 1, chunk.size(), f);
    return std::fclose(f) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fputs("usage: velnm_gen stream MIB SEED FILE | tree COUNT SEED DIR | symbols COUNT SEED FILE\n", stderr);
        return 2;
    }
    rng r{std::strtoull(argv[3], nullptr, 10) * 0x9E3779B97F4A7C15ull + 1};
    if (std::strcmp(argv[1], "stream") == 0) return stream(std::strtoull(argv[2], nullptr, 10), r, argv[4]);
    if (std::strcmp(argv[1], "tree") == 0)
        return tree(static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10)), r, argv[4]);
    if (std::strcmp(argv[1], "symbols") == 0) return symbols(std::strtoull(argv[2], nullptr, 10), r, argv[4]);
    std::fputs("velnm_gen: unknown mode\n", stderr);
    return 2;
}
