// Writes a deterministic stream of object records that looks like a real
// library: modules, each with a heading, areas, symbol records of both
// kinds, and the text and relocation lines that make up most of a real
// object file. The mix sets the proportions:
//   library  five to ten areas, 2-5 symbols an area, each followed by a
//            text line and half the time a relocation line (a third of the
//            lines are symbol records)
//   mixed    five areas, 2-11 symbols an area, 4-15 text lines each
//            followed by a relocation line (about a quarter symbols)
//   symbols  five areas, 8-29 symbols an area, 0-2 text lines (eight lines
//            in ten are symbol records)
// With "crlf" every line ends with a carriage return and a line feed.
//
//   velnm_gen stream MIB SEED FILE [MIX] [crlf]   one stream of MIB MiB
//   velnm_gen tree COUNT SEED DIR                 COUNT small files DIR/mNNNNN.obj
//   velnm_gen symbols COUNT SEED FILE             COUNT symbol records under one
//                                                 heading, a fifth of them
//                                                 references, for the sorted
//                                                 listing and --unresolved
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

// A text (T) or relocation (R) line; `brief` gives text lines the length
// of relocation lines.
void text_line(rng& r, std::string& out, char kind, bool brief = false) {
    char buf[8];
    out += kind;
    unsigned bytes = kind == 'T' && !brief ? 8 + r.below(10) : 4 + r.below(8);
    for (unsigned i = 0; i < bytes; ++i) {
        std::snprintf(buf, sizeof buf, " %02X", r.below(256));
        out += buf;
    }
    out += '\n';
}

enum class mix { library, mixed, symbols };

void symbol_line(rng& r, std::string& out) {
    char buf[160];
    bool def = r.below(3) != 0;
    std::snprintf(buf, sizeof buf, "S %s %s%04X\n", name(r).c_str(), def ? "Def" : "Ref", def ? r.below(0x10000) : 0);
    out += buf;
}

// The mixed and symbol-heavy mixes: five areas, and per area the symbols and
// text lines of the mix.
void module_of_mix(rng& r, std::string& out, mix m) {
    char buf[160];
    std::string mod = name(r);
    std::snprintf(buf, sizeof buf, "XL2\nH 5 areas 15 global symbols\nM %s\nL0 %s\n", mod.c_str(), mod.c_str());
    out += buf;
    for (unsigned a = 0; a < 5; ++a) {
        std::snprintf(buf, sizeof buf, "A %s size %x flags %x\n", areas[r.below(10)], r.below(0x4000), r.below(16));
        out += buf;
        unsigned nsyms = m == mix::mixed ? 2 + r.below(10) : 8 + r.below(22);
        for (unsigned s = 0; s < nsyms; ++s) symbol_line(r, out);
        unsigned ntext = m == mix::mixed ? 4 + r.below(12) : r.below(3);
        for (unsigned t = 0; t < ntext; ++t) {
            text_line(r, out, 'T', m == mix::mixed);
            if (m == mix::mixed) text_line(r, out, 'R');
        }
    }
}

// One module: a heading, its areas, and per area symbols, text and
// relocation lines.
void module(rng& r, std::string& out, mix m = mix::library) {
    if (m != mix::library) return module_of_mix(r, out, m);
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

std::string crlf_lines(const std::string& text) {
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

bool write_file(const std::string& path, const std::string& data) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
    return std::fclose(f) == 0 && ok;
}

int stream(std::uint64_t mib, rng& r, const char* path, mix m, bool crlf) {
    std::FILE* f = std::fopen(path, "wb");
    if (f == nullptr) return 1;
    const std::uint64_t want = mib << 20;
    std::uint64_t written = 0;
    std::string chunk;
    while (written < want) {
        chunk.clear();
        while (chunk.size() < (1u << 20)) module(r, chunk, m);
        written += chunk.size();  // so that both line ends give the same lines
        if (crlf) chunk = crlf_lines(chunk);
        std::fwrite(chunk.data(), 1, chunk.size(), f);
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
    if (argc < 5) {
        std::fputs("usage: velnm_gen stream MIB SEED FILE [library|mixed|symbols] [crlf] | tree COUNT SEED DIR"
                   " | symbols COUNT SEED FILE\n",
                   stderr);
        return 2;
    }
    rng r{std::strtoull(argv[3], nullptr, 10) * 0x9E3779B97F4A7C15ull + 1};
    if (std::strcmp(argv[1], "stream") == 0) {
        mix m = mix::library;
        bool crlf = false;
        for (int i = 5; i < argc; ++i) {
            if (std::strcmp(argv[i], "mixed") == 0) m = mix::mixed;
            else if (std::strcmp(argv[i], "symbols") == 0) m = mix::symbols;
            else if (std::strcmp(argv[i], "crlf") == 0) crlf = true;
            else if (std::strcmp(argv[i], "library") != 0) {
                std::fputs("velnm_gen: unknown mix\n", stderr);
                return 2;
            }
        }
        return stream(std::strtoull(argv[2], nullptr, 10), r, argv[4], m, crlf);
    }
    if (std::strcmp(argv[1], "tree") == 0)
        return tree(static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10)), r, argv[4]);
    if (std::strcmp(argv[1], "symbols") == 0) return symbols(std::strtoull(argv[2], nullptr, 10), r, argv[4]);
    std::fputs("velnm_gen: unknown mode\n", stderr);
    return 2;
}
