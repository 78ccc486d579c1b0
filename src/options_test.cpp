/*
 * Checks the command-line parser, the lookup of long names and the help text against tables of
 * cases, and holds the man page and the README to the same option table. The table-driven tests
 * send a row's words through parse, which builds an argv for parse_args, and compare the outcome,
 * the options, the file names or the error line with the row. Later tests walk option_table
 * itself, so a new entry is checked there without a new row: spellings gives its written forms,
 * and contains_word looks for them in the help, the man page and the README. Those two documents
 * are read from disk while the tests run.
 */
#include "options.h"

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace velnm {
namespace {

using outcome = parsed_args::outcome;

// Takes the words without the program name, which is added here. The result holds plain pointers
// into the words, so they must outlive this call; taking them by value gives a private copy to
// keep and leaves the caller's row as it was.
parsed_args parse(std::vector<std::string> words) {
    // Must come before any pointer is taken: inserting moves the strings, and a short string may
    // carry its text inside the string object.
    words.insert(words.begin(), "velnm");
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    // Ends the array as main's argv ends, with a null at argv[argc]. The count passed on comes
    // from words and leaves the null out: for "-u" and "a" it is 3, while argv has 4 elements.
    argv.push_back(nullptr);
    // Static, so that results of earlier calls stay valid too; nothing is removed from it. When it
    // grows, the inner vectors are moved and their strings stay where they are.
    static std::vector<std::vector<std::string>> keep;  // file names point into the words
    parsed_args r = parse_args(static_cast<int>(words.size()), argv.data());
    // The move hands over the vector's storage with the strings in place, so the pointers in
    // r.files still hold. A copy would leave them pointing into words, which ends with this call.
    keep.push_back(std::move(words));
    return r;
}

// Turns the pointers into strings, so that a comparison looks at the text and not at the
// addresses.
std::vector<std::string> files_of(const parsed_args& r) { return {r.files.begin(), r.files.end()}; }

// --- what each word sets ----------------------------------------------------

struct setting_case {
    std::vector<std::string> words;
    // A plain function pointer, so a row's lambda can't capture anything; it judges by the options
    // alone.
    bool (*holds)(const options&);
};

// A row needs a file name, or the result would be usage; the rows for help and version do without.
// Where the expected value is also the default, a row with another option first shows the effect:
// "-B" alone looks like no option at all, but "-P", "-B" must come back from posix to bsd. The
// suffix of a chunk size scales by powers of 1024, so "3m" is 3 << 20, that is 3145728.
const setting_case settings[] = {
    {{"-A", "a"}, [](const options& o) { return o.print_file_name; }},
    {{"-o", "a"}, [](const options& o) { return o.print_file_name; }},
    {{"--print-file-name", "a"}, [](const options& o) { return o.print_file_name; }},
    {{"-u", "a"}, [](const options& o) { return o.shown == filter::undefined_only; }},
    {{"--defined-only", "a"}, [](const options& o) { return o.shown == filter::defined_only; }},
    {{"-u", "-U", "a"}, [](const options& o) { return o.shown == filter::defined_only; }},
    {{"-n", "a"}, [](const options& o) { return o.sort == sort_order::numeric; }},
    {{"--name-sort", "a"}, [](const options& o) { return o.sort == sort_order::name; }},
    {{"-n", "-p", "a"}, [](const options& o) { return o.sort == sort_order::input && !o.reverse; }},
    {{"-r", "-p", "a"}, [](const options& o) { return o.sort == sort_order::input && o.reverse; }},
    {{"-P", "a"}, [](const options& o) { return o.form == format::posix; }},
    {{"-j", "a"}, [](const options& o) { return o.form == format::just_symbols; }},
    {{"-P", "--format=bsd", "a"}, [](const options& o) { return o.form == format::bsd; }},
    {{"-f", "posix", "a"}, [](const options& o) { return o.form == format::posix; }},
    {{"-fjust-symbols", "a"}, [](const options& o) { return o.form == format::just_symbols; }},
    // A format by any start of its name, in either case.
    {{"-f", "p", "a"}, [](const options& o) { return o.form == format::posix; }},
    {{"-fj", "a"}, [](const options& o) { return o.form == format::just_symbols; }},
    {{"-P", "-fb", "a"}, [](const options& o) { return o.form == format::bsd; }},
    {{"--format=POSIX", "a"}, [](const options& o) { return o.form == format::posix; }},
    {{"--format=Just", "a"}, [](const options& o) { return o.form == format::just_symbols; }},
    {{"--format=just-SYMBOLS", "a"}, [](const options& o) { return o.form == format::just_symbols; }},
    {{"-P", "--format=B", "a"}, [](const options& o) { return o.form == format::bsd; }},
    {{"-f", "BSD", "a"}, [](const options& o) { return o.form == format::bsd; }},
    {{"--format", "pOs", "a"}, [](const options& o) { return o.form == format::posix; }},
    // Sizes.
    {{"-S", "a"}, [](const options& o) { return o.print_size && o.sort == sort_order::input; }},
    {{"--print-size", "a"}, [](const options& o) { return o.print_size; }},
    {{"--print-s", "a"}, [](const options& o) { return o.print_size; }},
    {{"--size-sort", "a"}, [](const options& o) { return o.sort == sort_order::size && !o.print_size; }},
    {{"--si", "-r", "a"}, [](const options& o) { return o.sort == sort_order::size && o.reverse; }},
    {{"--size-sort", "-n", "a"}, [](const options& o) { return o.sort == sort_order::numeric; }},
    {{"--size-sort", "-p", "a"}, [](const options& o) { return o.sort == sort_order::input; }},
    {{"-SAu", "a"}, [](const options& o) { return o.print_size && o.print_file_name && o.shown == filter::undefined_only; }},
    // Options taken that change nothing.
    {{"-C", "--demangle", "--demangle=gnu-v3", "--no-demangle", "-a", "--debug-syms", "--special-syms", "-q",
      "--quiet", "a"},
     [](const options& o) { return o.shown == filter::all && o.form == format::bsd && o.sort == sort_order::input; }},
    {{"-Cu", "a"}, [](const options& o) { return o.shown == filter::undefined_only; }},
    {{"--dem=", "a"}, [](const options& o) { return o.shown == filter::all; }},
    {{"-B", "a"}, [](const options& o) { return o.form == format::bsd; }},
    {{"-P", "-B", "a"}, [](const options& o) { return o.form == format::bsd; }},
    {{"-B", "-P", "a"}, [](const options& o) { return o.form == format::posix; }},
    {{"-j", "-B", "a"}, [](const options& o) { return o.form == format::bsd; }},
    {{"--portability", "a"}, [](const options& o) { return o.form == format::posix; }},
    {{"--just-symbols", "a"}, [](const options& o) { return o.form == format::just_symbols; }},
    {{"-g", "a"}, [](const options& o) { return o.shown == filter::all && o.form == format::bsd; }},
    {{"-u", "--extern-only", "a"}, [](const options& o) { return o.shown == filter::undefined_only; }},
    {{"-gu", "a"}, [](const options& o) { return o.shown == filter::undefined_only; }},
    {{"--format", "just-symbols", "a"}, [](const options& o) { return o.form == format::just_symbols; }},
    {{"--unresolved", "a"}, [](const options& o) { return o.report == report_kind::unresolved; }},
    {{"--check", "a"}, [](const options& o) { return o.report == report_kind::check; }},
    {{"--xref", "a"}, [](const options& o) { return o.report == report_kind::xref; }},
    {{"--areas", "a"}, [](const options& o) { return o.report == report_kind::areas; }},
    // Of the reports, the last one given wins.
    {{"--check", "--unresolved", "a"}, [](const options& o) { return o.report == report_kind::unresolved; }},
    {{"--unresolved", "--xref", "a"}, [](const options& o) { return o.report == report_kind::xref; }},
    {{"--areas", "--check", "a"}, [](const options& o) { return o.report == report_kind::check; }},
    {{"--xref", "-A", "--areas", "a"},
     [](const options& o) { return o.report == report_kind::areas && o.print_file_name; }},
    {{"--threads=1", "a"}, [](const options& o) { return o.threads == 1; }},
    {{"--threads=64", "a"}, [](const options& o) { return o.threads == 64; }},
    {{"a"}, [](const options& o) { return o.threads == 0 && o.chunk_size == 0; }},
    {{"--chunk-size=1", "a"}, [](const options& o) { return o.chunk_size == 1; }},
    {{"--chunk-size=64K", "a"}, [](const options& o) { return o.chunk_size == 65536; }},
    {{"--chunk-size=1G", "a"}, [](const options& o) { return o.chunk_size == CHUNK_SIZE_MAX; }},
    {{"--chunk-size=1g", "a"}, [](const options& o) { return o.chunk_size == CHUNK_SIZE_MAX; }},
    {{"--chunk-size=64k", "a"}, [](const options& o) { return o.chunk_size == 65536; }},
    {{"--chunk-size=3m", "a"}, [](const options& o) { return o.chunk_size == 3u << 20; }},
    // Every value may come as the next word.
    {{"--threads", "2", "a"}, [](const options& o) { return o.threads == 2; }},
    {{"--chunk-size", "64K", "a"}, [](const options& o) { return o.chunk_size == 65536; }},
    // A long option shortened to a start that names it alone.
    {{"--numeric", "a"}, [](const options& o) { return o.sort == sort_order::numeric; }},
    {{"--def", "a"}, [](const options& o) { return o.shown == filter::defined_only; }},
    {{"--print-f", "a"}, [](const options& o) { return o.print_file_name; }},
    {{"--undefined", "a"}, [](const options& o) { return o.shown == filter::undefined_only; }},
    {{"--nu", "a"}, [](const options& o) { return o.sort == sort_order::numeric; }},
    {{"--na", "a"}, [](const options& o) { return o.sort == sort_order::name; }},
    {{"--form=posix", "a"}, [](const options& o) { return o.form == format::posix; }},
    {{"--f", "just-symbols", "a"}, [](const options& o) { return o.form == format::just_symbols; }},
    {{"--th=3", "a"}, [](const options& o) { return o.threads == 3; }},
    {{"--thr", "3", "a"}, [](const options& o) { return o.threads == 3; }},
    {{"--chu", "1M", "a"}, [](const options& o) { return o.chunk_size == 1u << 20; }},
    {{"--che", "a"}, [](const options& o) { return o.report == report_kind::check; }},
    {{"--x", "a"}, [](const options& o) { return o.report == report_kind::xref; }},
    {{"--ar", "a"}, [](const options& o) { return o.report == report_kind::areas; }},
    {{"--port", "a"}, [](const options& o) { return o.form == format::posix; }},
    {{"--j", "a"}, [](const options& o) { return o.form == format::just_symbols; }},
    {{"--e", "a"}, [](const options& o) { return o.shown == filter::all; }},
    {{"--h"}, [](const options& o) { return o.help; }},
    {{"--vers"}, [](const options& o) { return o.version; }},
    {{"-h"}, [](const options& o) { return o.help; }},
    {{"--version"}, [](const options& o) { return o.version; }},
    // Grouped short options, the one with a value last.
    {{"-AuP", "a"},
     [](const options& o) { return o.print_file_name && o.shown == filter::undefined_only && o.form == format::posix; }},
    {{"-Anf", "posix", "a"},
     [](const options& o) { return o.print_file_name && o.sort == sort_order::numeric && o.form == format::posix; }},
};

// The checks don't stop the test, so one run reports each row that fails.
TEST(Options, EachWordSetsItsField) {
    for (const setting_case& c : settings) {
        parsed_args r = parse(c.words);
        // The predicate has no readable form, so the words are what identifies a failing row.
        std::string shown = ::testing::PrintToString(c.words);
        // Checked apart from the field: a row that expects a default, such as "--e" with
        // filter::all, could pass the next check even if the parser had refused the word.
        EXPECT_EQ(r.result, outcome::run) << shown;
        EXPECT_TRUE(c.holds(r.opts)) << shown;
    }
}

// The zero defaults of threads and chunk_size are held by the row of settings that has a file name
// and no option.
TEST(Options, WithoutOptionsEverythingIsTheDefault) {
    parsed_args r = parse({"a", "b"});
    // Stands for the defaults in the header. The filter, order and format are compared with it and
    // so follow a change made there, while the flags and the report are pinned to fixed values and
    // would fail.
    options d;
    EXPECT_EQ(r.result, outcome::run);
    EXPECT_FALSE(r.opts.print_file_name || r.opts.reverse || r.opts.help || r.opts.version);
    EXPECT_EQ(r.opts.shown, d.shown);
    EXPECT_EQ(r.opts.report, report_kind::none);
    EXPECT_EQ(r.opts.sort, d.sort);
    EXPECT_EQ(r.opts.form, d.form);
    EXPECT_EQ(files_of(r), (std::vector<std::string>{"a", "b"}));
}

// --- file names -------------------------------------------------------------

struct files_case {
    std::vector<std::string> words;
    // The expected names in order, without options, their values or the "--" that ends the
    // options.
    std::vector<std::string> files;
};

TEST(Options, FileNamesKeepTheirOrderAroundOptions) {
    // In "-f", "bsd", "--", "-f" the first "-f" takes "bsd", "--" ends the options, and the second
    // "-f" is a file. Just the first "--" is dropped: a second one is a file name like any other,
    // and so is "--help" after it. An empty word counts as a file name too, so it doesn't lead to
    // the usage text.
    const files_case cases[] = {
        {{"a", "-u", "b"}, {"a", "b"}},
        {{"-f", "bsd", "a"}, {"a"}},
        {{"--format", "posix", "a"}, {"a"}},
        {{"--", "-u", "a"}, {"-u", "a"}},
        {{"-A", "--", "-"}, {"-"}},
        // "-" is standard input wherever it stands.
        {{"-"}, {"-"}},
        {{"a", "-", "-u", "b"}, {"a", "-", "b"}},
        {{"-", "--", "-"}, {"-", "-"}},
        {{"./-", "-"}, {"./-", "-"}},
        // A value's next word is taken whatever it is.
        {{"--threads", "2", "-"}, {"-"}},
        {{"-f", "bsd", "--", "-f"}, {"-f"}},
        {{"a", "--", "--", "--help"}, {"a", "--", "--help"}},
        {{"x-y", "a-"}, {"x-y", "a-"}},
        {{""}, {""}},
    };
    for (const files_case& c : cases) {
        parsed_args r = parse(c.words);
        EXPECT_EQ(r.result, outcome::run) << ::testing::PrintToString(c.words);
        // Compares the whole list, so a lost, added or swapped name fails, and a name given twice
        // must appear twice.
        EXPECT_EQ(files_of(r), c.files) << ::testing::PrintToString(c.words);
    }
}

// --- the answers with the usage text ----------------------------------------

// No file, or a problem with an option: the usage text, after getopt's
// line for the problem.
struct usage_case {
    std::vector<std::string> words;
    std::string line;  // without "velnm: " and the line feed; empty: none
};

// A row belongs here when the words can't be run for want of a file or because an option is
// unknown, ambiguous or wrongly used. A value that is merely not allowed has its own table further
// down.
TEST(Options, WordsThatGetTheUsageAndTheirLines) {
    // In "-gh=x" the letters g and h are taken and "=" is then looked up as a letter, so the help
    // already asked for doesn't save the line. Unknown and ambiguous options are quoted as typed,
    // with any value, as in '--u=1'. Once the entry is known its full name is used: "--chunk" is
    // reported as '--chunk-size' and "--he=yes" as '--help'. The possibilities of an ambiguous
    // start are expected in alphabetical order.
    const usage_case cases[] = {
        {{}, ""},
        {{"-u"}, ""},                    // options but no file
        {{"-A", "--"}, ""},              // nothing after --
        {{"--threads", "2"}, ""},        // the value taken, no file left
        {{"-x", "a"}, "invalid option -- 'x'"},
        {{"-Az", "a"}, "invalid option -- 'z'"},  // unknown inside a group
        {{"-gh=x"}, "invalid option -- '='"},
        {{"-h", "-x"}, "invalid option -- 'x'"},  // an unknown option wins over the help
        {{"--verbose", "a"}, "unrecognized option '--verbose'"},
        {{"--bogus=3", "a"}, "unrecognized option '--bogus=3'"},
        {{"--=x", "a"}, "unrecognized option '--=x'"},  // no name
        {{"---", "a"}, "unrecognized option '---'"},
        {{"--print-file-names", "a"}, "unrecognized option '--print-file-names'"},  // longer than the name
        {{"--Undefined-only", "a"}, "unrecognized option '--Undefined-only'"},      // case matters
        {{"--un", "a"}, "option '--un' is ambiguous; possibilities: '--undefined-only' '--unresolved'"},
        {{"--u=1", "a"}, "option '--u=1' is ambiguous; possibilities: '--undefined-only' '--unresolved'"},
        {{"--n", "a"}, "option '--n' is ambiguous; possibilities: '--name-sort' '--no-demangle' '--no-sort' "
                       "'--numeric-sort'"},
        {{"--p", "a"}, "option '--p' is ambiguous; possibilities: '--portability' '--print-file-name' "
                       "'--print-size'"},
        {{"--ch", "a"}, "option '--ch' is ambiguous; possibilities: '--check' '--chunk-size'"},
        {{"--de", "a"}, "option '--de' is ambiguous; possibilities: '--debug-syms' '--defined-only' '--demangle'"},
        {{"a", "--threads"}, "option '--threads' requires an argument"},
        {{"a", "--chunk"}, "option '--chunk-size' requires an argument"},
        {{"a", "--format"}, "option '--format' requires an argument"},
        {{"-f"}, "option requires an argument -- 'f'"},  // a value missing at the end
        {{"a", "-Af"}, "option requires an argument -- 'f'"},
        {{"--help=yes", "a"}, "option '--help' doesn't allow an argument"},
        {{"--he=yes", "a"}, "option '--help' doesn't allow an argument"},
        {{"--undefined-only=2", "a"}, "option '--undefined-only' doesn't allow an argument"},
        {{"--no-dem=x", "a"}, "option '--no-demangle' doesn't allow an argument"},
    };
    for (const usage_case& c : cases) {
        parsed_args r = parse(c.words);
        std::string shown = ::testing::PrintToString(c.words);
        EXPECT_EQ(r.result, outcome::usage) << shown;
        // An empty line in the row means that error must be empty as well, without even the
        // prefix; otherwise the prefix and the line feed are put around it.
        EXPECT_EQ(r.error, c.line.empty() ? "" : "velnm: " + c.line + "\n") << shown;
    }
}

// The lookup of long names, on a table of its own where one name begins
// another.
TEST(Options, ALongNameIsFoundWholeOrByAStartOfItsOwn) {
    // Names and letters are enough for the lookup, so the other fields keep their defaults. The
    // last entry has letters and no long name, which makes its long_name the empty string:
    // searching for "" must still give null and not match that entry.
    const std::vector<option_entry> table = {
        {.long_name = "list"}, {.long_name = "list-all"}, {.long_name = "line"}, {.letters = "x"}};
    // The lookup returns a pointer into the table it was given, so results are compared by
    // address. The table is const and doesn't move while these pointers are in use.
    const option_entry* list = &table[0];
    const option_entry* list_all = &table[1];
    const option_entry* line = &table[2];
    struct lookup {
        std::string_view name;
        // Null stands both for a name that fits no entry and for one that fits several.
        const option_entry* found;
    };
    // The text "list-" begins "list-all" but is longer than "list", so one entry is left. "lis"
    // begins both of them, and neither is the exact name, so the result is null.
    const lookup cases[] = {
        {"list", list},          // the exact name wins over "list-all"
        {"list-", list_all},
        {"list-all", list_all},
        {"lin", line},
        {"line", line},
        {"lis", nullptr},        // list or list-all
        {"li", nullptr},
        {"l", nullptr},
        {"", nullptr},
        {"list-all-", nullptr},
        {"x", nullptr},          // letters are no long names
        {"List", nullptr},
    };
    for (const lookup& c : cases) EXPECT_EQ(find_long_option(c.name, table), c.found) << c.name;
}

// In the real table, every start of a name names its entry or nothing, and
// every whole name its entry.
TEST(Options, EveryStartOfALongNameNamesItsEntryOrNone) {
    // This also limits what the table may hold: a long name must not be the start of another. With
    // "list" and "list-all" in it, the start "list" of the second would find the first entry,
    // which is neither null nor the entry under test.
    for (const option_entry& e : option_table) {
        std::string_view name = e.long_name;
        // An entry with letters alone has no long name to shorten.
        if (name.empty()) continue;
        // Two entries with the same long name would fail here, as the lookup can give just one of
        // them.
        EXPECT_EQ(find_long_option(name), &e) << name;
        // Runs over the proper starts, from one character to one short of the whole name; for
        // "help" these are "h", "he" and "hel".
        for (std::size_t n = 1; n < name.size(); ++n) {
            const option_entry* got = find_long_option(name.substr(0, n));
            EXPECT_TRUE(got == nullptr || got == &e) << name.substr(0, n);
        }
    }
}

// Lifts the rule that a run needs a file name, once for each of the two options; the third line
// shows that a file name beside them does no harm.
TEST(Options, HelpAndVersionNeedNoFile) {
    EXPECT_EQ(parse({"-h"}).result, outcome::run);
    EXPECT_EQ(parse({"-V"}).result, outcome::run);
    EXPECT_EQ(parse({"a", "--help"}).result, outcome::run);
}

// --- values that are not allowed --------------------------------------------

struct bad_value_case {
    std::vector<std::string> words;
    // The complete message with its line feed, as parse_args must return it.
    std::string error;
};

TEST(Options, BadValuesGiveOneErrorLineNamingTheValue) {
    // The message gives the long name however the option was written, so "-fx" and "--form=xml"
    // both speak of --format. In "--thr", "a" the word "a" is taken as the value, and "-fxml"
    // without a file is still a bad value, not usage. The number 18446744073709551617 is 2^64 + 1:
    // arithmetic that wraps at 64 bits would turn it into 1, which is allowed, so the overflow
    // itself has to be noticed.
    const bad_value_case cases[] = {
        {{"--format=xml", "a"}, "Error: invalid --format value \"xml\" (use bsd, posix or just-symbols).\n"},
        {{"-f", "BSDx", "a"}, "Error: invalid --format value \"BSDx\" (use bsd, posix or just-symbols).\n"},
        {{"-fx", "a"}, "Error: invalid --format value \"x\" (use bsd, posix or just-symbols).\n"},
        {{"--format=posix2", "a"}, "Error: invalid --format value \"posix2\" (use bsd, posix or just-symbols).\n"},
        {{"--format=just_symbols", "a"},
         "Error: invalid --format value \"just_symbols\" (use bsd, posix or just-symbols).\n"},
        {{"-fxml"}, "Error: invalid --format value \"xml\" (use bsd, posix or just-symbols).\n"},
        {{"--format=", "a"}, "Error: invalid --format value \"\" (use bsd, posix or just-symbols).\n"},
        {{"--threads=0", "a"}, "Error: invalid --threads value \"0\" (use a number from 1 to 64).\n"},
        {{"--threads=65", "a"}, "Error: invalid --threads value \"65\" (use a number from 1 to 64).\n"},
        {{"--threads=4x", "a"}, "Error: invalid --threads value \"4x\" (use a number from 1 to 64).\n"},
        {{"--threads=", "a"}, "Error: invalid --threads value \"\" (use a number from 1 to 64).\n"},
        {{"--threads=-1", "a"}, "Error: invalid --threads value \"-1\" (use a number from 1 to 64).\n"},
        {{"--threads", "-1", "a"}, "Error: invalid --threads value \"-1\" (use a number from 1 to 64).\n"},
        {{"--thr", "a"}, "Error: invalid --threads value \"a\" (use a number from 1 to 64).\n"},
        {{"--form=xml", "a"}, "Error: invalid --format value \"xml\" (use bsd, posix or just-symbols).\n"},
        {{"--chunk-size", "-", "a"}, "Error: invalid --chunk-size value \"-\" (use a positive byte count up to 1G).\n"},
        {{"--threads=99999999999999999999999", "a"},
         "Error: invalid --threads value \"99999999999999999999999\" (use a number from 1 to 64).\n"},
        {{"--chunk-size=0", "a"}, "Error: invalid --chunk-size value \"0\" (use a positive byte count up to 1G).\n"},
        {{"--chunk-size=2G", "a"}, "Error: invalid --chunk-size value \"2G\" (use a positive byte count up to 1G).\n"},
        {{"--chunk-size=K", "a"}, "Error: invalid --chunk-size value \"K\" (use a positive byte count up to 1G).\n"},
        {{"--chunk-size=1kk", "a"}, "Error: invalid --chunk-size value \"1kk\" (use a positive byte count up to 1G).\n"},
        {{"--chunk-size=2g", "a"}, "Error: invalid --chunk-size value \"2g\" (use a positive byte count up to 1G).\n"},
        {{"--chunk-size=1t", "a"}, "Error: invalid --chunk-size value \"1t\" (use a positive byte count up to 1G).\n"},
        {{"--chunk-size=18446744073709551617", "a"},
         "Error: invalid --chunk-size value \"18446744073709551617\" (use a positive byte count up to 1G).\n"},
    };
    for (const bad_value_case& c : cases) {
        parsed_args r = parse(c.words);
        EXPECT_EQ(r.result, outcome::bad_value) << ::testing::PrintToString(c.words);
        // Equality over the whole text, so a second message after the first would fail.
        EXPECT_EQ(r.error, c.error);
    }
}

// The same two problems in both orders. They lead to different outcomes, so the result tells which
// one was met first.
TEST(Options, TheFirstProblemDecides) {
    EXPECT_EQ(parse({"--format=xml", "-x", "a"}).result, outcome::bad_value);
    EXPECT_EQ(parse({"-x", "--format=xml", "a"}).result, outcome::usage);
}

// --- the table, the help and the man page -----------------------------------

// Every way of writing an entry: "-A", "-o", "--print-file-name".
std::vector<std::string> spellings(const option_entry& e) {
    std::vector<std::string> s;
    // Each character of letters is an option of its own: "Ao" gives "-A" and "-o". An empty string
    // gives none.
    for (const char* l = e.letters; *l != '\0'; ++l) s.push_back(std::string("-") + *l);
    if (*e.long_name != '\0') s.push_back(std::string("--") + e.long_name);
    return s;
}

// True when `word` stands in `text` on its own, not inside a longer option.
bool contains_word(const std::string& text, const std::string& word) {
    // A hyphen counts as part of a name, so "-f" isn't found inside "--format", while "=", a comma
    // or a bracket ends a word. The cast is needed because isalnum is undefined for a negative
    // char.
    auto part_of_name = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-'; };
    // Goes on one character after a hit that was rejected, since the word may stand alone further
    // on. For "-n" in "--no-sort -n" the hit at 1 follows a hyphen and is passed over; the one at
    // 10 follows a blank and ends the text, so it counts.
    for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
        std::size_t end = at + word.size();
        // The start and the end of the text serve as borders too, and are tested first so that no
        // character outside the text is read.
        if ((at == 0 || !part_of_name(text[at - 1])) && (end == text.size() || !part_of_name(text[end])))
            return true;
    }
    return false;
}

TEST(Options, EveryEntryIsParsedAndNamedByTheHelp) {
    std::string help = help_text("banner\n\n");
    // Searching backwards from position 0 can match at the start alone, so this asks whether the
    // help begins with the banner followed by the usage line.
    EXPECT_EQ(help.rfind("banner\n\nUsage: ", 0), 0u);
    for (const option_entry& e : option_table) {
        // An entry with neither letters nor a long name would skip the loop below and pass
        // unnoticed.
        ASSERT_FALSE(spellings(e).empty());
        for (const std::string& s : spellings(e)) {
            EXPECT_TRUE(contains_word(help, s)) << s;
            // The file name is there so that a usage result can't come from a missing file, just
            // from the option.
            std::vector<std::string> words{s, "a"};
            // A letter of an entry whose value may be left out takes none.
            bool is_long = s[1] == '-';
            // The value is attached to the option, giving "--format=?" or "-f?", so that it
            // doesn't use up the file name. Where the value is optional just the long form gets
            // one; its letter stays bare, as "?" would be read as another letter of the group.
            if (needs_value(e) || (takes_value(e) && is_long)) words = {s + (is_long ? "=?" : "?"), "a"};
            parsed_args r = parse(words);
            // A bad value is as good as a run here, because it shows that the parser recognized
            // the spelling.
            EXPECT_NE(r.result, outcome::usage) << s;  // known, whether or not "?" is allowed
        }
    }
}

// Complements the test before it: that one finds entries the help leaves out, this one a line too
// many.
TEST(Options, EveryHelpLineBelongsToAnEntry) {
    std::istringstream help(help_text(""));
    std::string line;
    std::size_t option_lines = 0;
    // Counts lines that begin with two blanks and a hyphen, so the help must indent each entry in
    // this way, and a continuation line must not begin so.
    while (std::getline(help, line))
        if (line.rfind("  -", 0) == 0) ++option_lines;
    EXPECT_EQ(option_lines, option_table.size() + 1);  // and the line of "--"
}

TEST(Options, TheHelpFitsEightyColumns) {
    // The banner is part of the text and has to fit as well. The line feed is dropped by getline,
    // so a line of 79 bytes passes and one of 80 fails.
    std::istringstream help(help_text("Velmor Object file Lister v0.2\n\n"));
    std::string line;
    while (std::getline(help, line)) EXPECT_LT(line.size(), 80u) << line;
}

// For an entry with an optional value the next word is left alone, so "gnu" ends up among the
// files. The letter form behaves the same, and "a" stays a file name.
TEST(Options, AValueThatMayBeLeftOutComesOnlyAfterTheEqualsSign) {
    parsed_args r = parse({"--demangle", "gnu", "a"});
    EXPECT_EQ(r.result, outcome::run);
    EXPECT_EQ(files_of(r), (std::vector<std::string>{"gnu", "a"}));
    r = parse({"-C", "a"});
    EXPECT_EQ(files_of(r), (std::vector<std::string>{"a"}));
}

// The OPTIONS section of the man page, its roff source between ".SH OPTIONS"
// and the next ".SH", with "\-" as "-".
std::string man_options() {
    // The path is a macro that the build must define. If the file can't be opened, the loop
    // doesn't run and the section stays empty, which the calling test reports.
    std::ifstream in(VELNM_MAN_PAGE);
    std::string line, section;
    bool inside = false;
    while (std::getline(in, line)) {
        // The heading must match to the letter, without quotes or trailing blanks. Any other ".SH"
        // line switches collecting off, and heading lines themselves are not collected.
        if (line.rfind(".SH", 0) == 0) inside = line == ".SH OPTIONS";
        else if (inside) section += line + "\n";
    }
    // Removes just the backslash, so "\-\-format" becomes "--format", which contains_word could
    // not find otherwise. The search starts over each time and ends because every round takes one
    // such pair away.
    for (std::size_t at; (at = section.find("\\-")) != std::string::npos;) section.erase(at, 1);
    return section;
}

// The README's Options section, between "## Options" and the next "## ".
std::string readme_options() {
    std::ifstream in(VELNM_README);
    std::string line, section;
    bool inside = false;
    while (std::getline(in, line)) {
        // The blank after the two signs matters: a "### " heading doesn't match, so subsections
        // stay part of the section.
        if (line.rfind("## ", 0) == 0) inside = line == "## Options";
        else if (inside) section += line + "\n";
    }
    return section;
}

TEST(Options, TheReadmeNamesEveryEntry) {
    std::string readme = readme_options();
    // Stops the test at once, so a missing file or renamed heading gives this one message and not
    // a failure for each spelling.
    ASSERT_FALSE(readme.empty()) << "no Options section in " << VELNM_README;
    for (const option_entry& e : option_table)
        for (const std::string& s : spellings(e)) EXPECT_TRUE(contains_word(readme, s)) << s;
}

// Letters and long names are both required, so a new letter on an existing entry must be added to
// the page as well.
TEST(Options, TheManPageNamesEveryEntry) {
    std::string page = man_options();
    ASSERT_FALSE(page.empty()) << "no OPTIONS section in " << VELNM_MAN_PAGE;
    for (const option_entry& e : option_table)
        for (const std::string& s : spellings(e)) EXPECT_TRUE(contains_word(page, s)) << s;
}

}  // namespace
}  // namespace velnm
