#include "link.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>

#include "parallel/pool.h"

namespace velnm {

namespace {

// Appends `n`: every array of the collector grows through this one call.
template <class T>
void append(flat_array<T>& to, const T& n) {
    to.push_back(n);
}

}  // namespace

void module_collector::start_module(std::string_view heading) {
    append(in_.modules, static_cast<std::uint32_t>(in_.defs.size() / link_inputs::DEF));
    append(in_.modules, static_cast<std::uint32_t>(in_.refs.size()));
    append(in_.modules, static_cast<std::uint32_t>(in_.areas.size() / link_inputs::AREA));
    append(in_.modules, static_cast<std::uint32_t>(file_.size()));
    append(in_.modules, static_cast<std::uint32_t>(heading.size()));
    append(in_.module_names, file_.data());
    append(in_.module_names, heading.data());
    ++modules_started_;
}

void module_collector::tell(told what, std::string_view name, std::uint32_t value, char type) {
    if (pending_count_ == PENDING_MAX) take_pending();
    pending_record& p = pending_[pending_count_++];
    p.what = what;
    p.type = type;
    p.value = value;
    p.name = name;
    if (what >= told::symbol) {
        std::memcpy(p.bytes, name.data(), name.size());
        p.name = {p.bytes, name.size()};
    }
}

std::uint32_t module_collector::find_name(std::string_view name) { return shared_->find_or_add(name); }

void module_collector::find_names(const std::string_view* names, std::size_t n, std::uint32_t* ids) {
    shared_->find_or_add_all(names, n, ids);
}

// Inputs hold about one distinct name per this many bytes (a library of
// 274 MB one per 100, 10,000 small files one per 87): a little more room
// than that leaves most runs without a growth of the table.
constexpr long long BYTES_PER_EXPECTED_NAME = 96;

void module_collector::expect_input_bytes(long long bytes) {
    if (shared_ == nullptr || bytes <= 0) return;
    expected_bytes_ += bytes;
    shared_->expect(static_cast<std::uint64_t>(expected_bytes_ / BYTES_PER_EXPECTED_NAME));
}

// With names looked up by any thread, each record is taken as it is told,
// its name found already; else it waits for its batch.
void module_collector::take_input(std::string_view name, bool member) {
    // Kept, since the reader keeps a member's name only while the member is
    // read.
    std::string_view kept{keep_name(name), name.size()};
    told what = member ? told::member_start : told::file_start;
    if (shared_ != nullptr) take(what, kept, 0, 0, {});
    else tell(what, kept);
}

void module_collector::take_heading(std::string_view heading) {
    std::string_view kept{keep_name(heading), heading.size()};
    if (shared_ != nullptr) take(told::heading, kept, 0, 0, {});
    else tell(told::heading, kept);
}

void module_collector::take_area(std::uint32_t name, std::uint32_t value) { take(told::area, {}, value, 0, {name, nullptr}); }

// The records told since the last batch: the names of its symbols and
// areas looked up together, then each record taken in order.
void module_collector::take_pending() {
    std::string_view names[PENDING_MAX];
    name_table::found found[PENDING_MAX];
    std::size_t n = 0;
    for (int i = 0; i < pending_count_; ++i)
        if (pending_[i].what >= told::symbol) names[n++] = pending_[i].name;
    if (n != 0) in_.names.find_or_add_all(names, n, found);
    const name_table::found* name = found;
    for (int i = 0; i < pending_count_; ++i) {
        const pending_record& p = pending_[i];
        take(p.what, p.name, p.value, p.type, p.what >= told::symbol ? *name++ : name_table::found{});
    }
    pending_count_ = 0;
}

// Takes a record whose name (a symbol's or area's) is `f`; `name` is an
// input's or heading's.
void module_collector::take(told what, std::string_view name, std::uint32_t value, char type, name_table::found f) {
    const std::uint32_t module = module_number();
    if (what < told::heading) {  // an input's start: a new unit
        // Its name's length is found once for all its modules.
        file_ = name;
        if (module > link_inputs::UNIT_FIRST) out_of_space();  // more modules than a unit can name
        append(in_.units, what == told::member_start ? module | link_inputs::UNIT_MEMBER : module);
    }
    if (what <= told::heading) {
        start_module(what == told::heading ? name : std::string_view{});
    } else if (what == told::area) {
        append(in_.areas, f.id);
        append(in_.areas, value);
    } else {
        take_symbol(f.id, value, type);
    }
}

void module_collector::define(std::uint32_t name) {
    std::vector<std::uint64_t>& bits = in_.defined;
    if (name / 64 >= bits.size()) bits.resize(std::max<std::size_t>(name / 64 + 1, 2 * bits.size()));
    bits[name / 64] |= std::uint64_t{1} << (name % 64);
}

namespace {

// Records `records[0], [width], ...` in parts of this many, a thread's
// share of the moving of their names' indexes.
constexpr std::size_t RECORDS_PER_PART = 1 << 16;

}  // namespace

// The shared table's names as one table, and each name's index in the
// records changed to its index there, on the run's threads.
void module_collector::merge_names() {
    in_.names = shared_->merged(threads_);
    const shared_name_table& t = *shared_;
    const int threads = in_.names.size() >= shared_name_table::NAMES_FOR_THREADS ? threads_ : 0;
    // The names a symbol defines, by their indexes in the table: each
    // shard's bits moved to its names' places a word at a time. Shards side
    // by side may share a word.
    const std::vector<std::uint64_t>& was = in_.defined;
    std::vector<std::uint64_t> defined(was.empty() ? 0 : (in_.names.size() + 63) / 64, 0);
    const std::uint64_t bits = std::uint64_t{64} * was.size();  // the indexes `was` has bits for
    if (!defined.empty())
        parallel::run_parts(static_cast<int>(shared_name_table::SHARDS), threads, [&](int shard) {
            const auto s = static_cast<std::uint32_t>(shard);
            const std::uint32_t first = t.final_begin(s);
            const std::uint64_t in_shard =
                s < bits ? std::min<std::uint64_t>(t.final_end(s) - first, (bits - s - 1) / shared_name_table::SHARDS + 1) : 0;
            std::uint64_t word = 0;
            std::uint32_t at = first / 64;
            for (std::uint32_t i = 0; i < in_shard; ++i) {
                std::uint64_t old = std::uint64_t{i} * shared_name_table::SHARDS + s;
                std::uint32_t id = first + i;
                if (id / 64 != at) {
                    if (word != 0) std::atomic_ref<std::uint64_t>(defined[at]).fetch_or(word, std::memory_order_relaxed);
                    word = 0;
                    at = id / 64;
                }
                word |= (was[old / 64] >> (old % 64) & 1) << (id % 64);
            }
            if (word != 0) std::atomic_ref<std::uint64_t>(defined[at]).fetch_or(word, std::memory_order_relaxed);
        });
    in_.defined.swap(defined);
    auto to_final = [&](flat_array<std::uint32_t>& records, std::size_t width) {
        const std::size_t count = records.size() / width;
        parallel::run_parts(static_cast<int>((count + RECORDS_PER_PART - 1) / RECORDS_PER_PART), threads, [&](int part) {
            const std::size_t first = static_cast<std::size_t>(part) * RECORDS_PER_PART;
            const std::size_t end = std::min(count, first + RECORDS_PER_PART);
            for (std::size_t r = first; r < end; ++r) records[r * width] = t.final_index(records[r * width]);
        });
    };
    to_final(in_.defs, link_inputs::DEF);
    to_final(in_.refs, 1);
    to_final(in_.areas, link_inputs::AREA);
    shared_.reset();
}

bool reference_set::add(std::uint32_t name, std::uint32_t module) {
    if (module != module_) {
        module_ = module;
        count_ = 0;
    }
    if (2 * (count_ + 1) > slots_.size()) grow();
    const auto mask = static_cast<std::uint32_t>(slots_.size() - 1);
    std::uint32_t mixed = name * 0x9e3779b1u;
    for (std::uint32_t i = (mixed ^ mixed >> 15) & mask;; i = (i + 1) & mask) {
        slot& at = slots_[i];
        if (at.module != module_) {
            at = {name, module_};
            ++count_;
            return true;
        }
        if (at.name == name) return false;
    }
}

// Twice the slots, the module's names placed again.
void reference_set::grow() {
    std::vector<slot> old(slots_.empty() ? 32 : 2 * slots_.size(), slot{0, 0});
    old.swap(slots_);
    count_ = 0;
    for (const slot& s : old)
        if (s.module == module_ && module_ != 0) add(s.name, module_);
}

link_inputs& module_collector::finish(bool plain_input) {
    take_pending();
    if (shared_ != nullptr) merge_names();
    in_.names.end_lookups();  // the reports only read the names from here on
    in_.plain_input = plain_input;
    append(in_.units, module_number());
    start_module({});
    return in_;
}

}  // namespace velnm
