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

parsed_args parse(std::vector<std::string> words) {
    words.insert(words.begin(), "velnm");
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    static std::vector<std::vector<std::string>> keep;  // file names point into the words
    parsed_args r = parse_args(static_cast<int>(words.size()), argv.data());
    keep.push_back(std::move(words));
    return r;
}

std::vector<std::string> files_of(const parsed_args& r) { return {r.files.begin(), r.files.end()}; }

// --- what each word sets ----------------------------------------------------

struct setting_case {
    std::vector<std::string> words;
    bool (*holds)(const options&);
};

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
    {{"--unresolved", "a"}, [](const options& o) { return o.unresolved; }},
    {{"--threads=1", "a"}, [](const options& o) { return o.threads == 1; }},
    {{"--threads=64", "a"}, [](const options& o) { return o.threads == 64; }},
    {{"a"}, [](const options& o) { return o.threads == 0 && o.chunk_size == 0; }},
    {{"--chunk-size=1", "a"}, [](const options& o) { return o.chunk_size == 1; }},
    {{"--chunk-size=64K", "a"}, [](const options& o) { return o.chunk_size == 65536; }},
    {{"--chunk-size=1G", "a"}, [](const options& o) { return o.chunk_size == CHUNK_SIZE_MAX; }},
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
    {{"--ch", "1M", "a"}, [](const options& o) { return o.chunk_size == 1u << 20; }},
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

TEST(Options, EachWordSetsItsField) {
    for (const setting_case& c : settings) {
        parsed_args r = parse(c.words);
        std::string shown = ::testing::PrintToString(c.words);
        EXPECT_EQ(r.result, outcome::run) << shown;
        EXPECT_TRUE(c.holds(r.opts)) << shown;
    }
}

TEST(Options, WithoutOptionsEverythingIsTheDefault) {
    parsed_args r = parse({"a", "b"});
    options d;
    EXPECT_EQ(r.result, outcome::run);
    EXPECT_FALSE(r.opts.print_file_name || r.opts.reverse || r.opts.unresolved || r.opts.help || r.opts.version);
    EXPECT_EQ(r.opts.shown, d.shown);
    EXPECT_EQ(r.opts.sort, d.sort);
    EXPECT_EQ(r.opts.form, d.form);
    EXPECT_EQ(files_of(r), (std::vector<std::string>{"a", "b"}));
}

// --- file names -------------------------------------------------------------

struct files_case {
    std::vector<std::string> words;
    std::vector<std::string> files;
};

TEST(Options, FileNamesKeepTheirOrderAroundOptions) {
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
        EXPECT_EQ(files_of(r), c.files) << ::testing::PrintToString(c.words);
    }
}

// --- the answers with the usage text ----------------------------------------

TEST(Options, WordsThatGetTheUsage) {
    const std::vector<std::string> cases[] = {
        {},
        {"-u"},                    // options but no file
        {"-A", "--"},              // nothing after --
        {"-x", "a"},               // unknown short option
        {"-Ax", "a"},              // unknown inside a group
        {"--verbose", "a"},        // unknown long option
        {"--n", "a"},              // numeric-sort, name-sort or no-sort
        {"--p", "a"},              // print-file-name or portability
        {"--u", "a"},              // undefined-only or unresolved
        {"--=x", "a"},             // no name: every option begins so
        {"--print-file-names", "a"},  // longer than the name
        {"--Undefined-only", "a"}, // case matters
        {"-f"},                    // a value missing at the end
        {"a", "--format"},
        {"a", "--threads"},
        {"a", "--chunk"},
        {"--threads", "2"},        // the value taken, no file left
        {"--help=yes", "a"},       // a value where none is taken
        {"--he=yes", "a"},
        {"-gh=x"},
        {"---", "a"},
        {"-h", "-x"},              // an unknown option wins over the help
    };
    for (const auto& words : cases) EXPECT_EQ(parse(words).result, outcome::usage) << ::testing::PrintToString(words);
}

// The lookup of long names, on a table of its own where one name begins
// another.
TEST(Options, ALongNameIsFoundWholeOrByAStartOfItsOwn) {
    const std::vector<option_entry> table = {
        {.long_name = "list"}, {.long_name = "list-all"}, {.long_name = "line"}, {.letters = "x"}};
    const option_entry* list = &table[0];
    const option_entry* list_all = &table[1];
    const option_entry* line = &table[2];
    struct lookup {
        std::string_view name;
        const option_entry* found;
    };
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
    for (const option_entry& e : option_table) {
        std::string_view name = e.long_name;
        if (name.empty()) continue;
        EXPECT_EQ(find_long_option(name), &e) << name;
        for (std::size_t n = 1; n < name.size(); ++n) {
            const option_entry* got = find_long_option(name.substr(0, n));
            EXPECT_TRUE(got == nullptr || got == &e) << name.substr(0, n);
        }
    }
}

TEST(Options, HelpAndVersionNeedNoFile) {
    EXPECT_EQ(parse({"-h"}).result, outcome::run);
    EXPECT_EQ(parse({"-V"}).result, outcome::run);
    EXPECT_EQ(parse({"a", "--help"}).result, outcome::run);
}

// --- values that are not allowed --------------------------------------------

struct bad_value_case {
    std::vector<std::string> words;
    std::string error;
};

TEST(Options, BadValuesGiveOneErrorLineNamingTheValue) {
    const bad_value_case cases[] = {
        {{"--format=xml", "a"}, "Error: invalid --format value \"xml\" (use bsd, posix or just-symbols).\n"},
        {{"-f", "BSD", "a"}, "Error: invalid --format value \"BSD\" (use bsd, posix or just-symbols).\n"},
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
        {{"--chunk-size=1k", "a"}, "Error: invalid --chunk-size value \"1k\" (use a positive byte count up to 1G).\n"},
        {{"--chunk-size=18446744073709551617", "a"},
         "Error: invalid --chunk-size value \"18446744073709551617\" (use a positive byte count up to 1G).\n"},
    };
    for (const bad_value_case& c : cases) {
        parsed_args r = parse(c.words);
        EXPECT_EQ(r.result, outcome::bad_value) << ::testing::PrintToString(c.words);
        EXPECT_EQ(r.error, c.error);
    }
}

TEST(Options, TheFirstProblemDecides) {
    EXPECT_EQ(parse({"--format=xml", "-x", "a"}).result, outcome::bad_value);
    EXPECT_EQ(parse({"-x", "--format=xml", "a"}).result, outcome::usage);
}

// --- the table, the help and the man page -----------------------------------

// Every way of writing an entry: "-A", "-o", "--print-file-name".
std::vector<std::string> spellings(const option_entry& e) {
    std::vector<std::string> s;
    for (const char* l = e.letters; *l != '\0'; ++l) s.push_back(std::string("-") + *l);
    if (*e.long_name != '\0') s.push_back(std::string("--") + e.long_name);
    return s;
}

// True when `word` stands in `text` on its own, not inside a longer option.
bool contains_word(const std::string& text, const std::string& word) {
    auto part_of_name = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-'; };
    for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
        std::size_t end = at + word.size();
        if ((at == 0 || !part_of_name(text[at - 1])) && (end == text.size() || !part_of_name(text[end])))
            return true;
    }
    return false;
}

TEST(Options, EveryEntryIsParsedAndNamedByTheHelp) {
    std::string help = help_text("banner\n\n");
    EXPECT_EQ(help.rfind("banner\n\nUsage: ", 0), 0u);
    for (const option_entry& e : option_table) {
        ASSERT_FALSE(spellings(e).empty());
        for (const std::string& s : spellings(e)) {
            EXPECT_TRUE(contains_word(help, s)) << s;
            std::vector<std::string> words{s, "a"};
            if (takes_value(e)) words = {s + (s[1] == '-' ? "=?" : "?"), "a"};
            parsed_args r = parse(words);
            EXPECT_NE(r.result, outcome::usage) << s;  // known, whether or not "?" is allowed
        }
    }
}

TEST(Options, EveryHelpLineBelongsToAnEntry) {
    std::istringstream help(help_text(""));
    std::string line;
    std::size_t option_lines = 0;
    while (std::getline(help, line))
        if (line.rfind("  -", 0) == 0) ++option_lines;
    EXPECT_EQ(option_lines, option_table.size() + 1);  // and the line of "--"
}

// The OPTIONS section of the man page, its roff source between ".SH OPTIONS"
// and the next ".SH", with "\-" as "-".
std::string man_options() {
    std::ifstream in(VELNM_MAN_PAGE);
    std::string line, section;
    bool inside = false;
    while (std::getline(in, line)) {
        if (line.rfind(".SH", 0) == 0) inside = line == ".SH OPTIONS";
        else if (inside) section += line + "\n";
    }
    for (std::size_t at; (at = section.find("\\-")) != std::string::npos;) section.erase(at, 1);
    return section;
}

TEST(Options, TheManPageNamesEveryEntry) {
    std::string page = man_options();
    ASSERT_FALSE(page.empty()) << "no OPTIONS section in " << VELNM_MAN_PAGE;
    for (const option_entry& e : option_table)
        for (const std::string& s : spellings(e)) EXPECT_TRUE(contains_word(page, s)) << s;
}

}  // namespace
}  // namespace velnm
