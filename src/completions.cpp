#include "completions.h"

#include <vector>

#include "options.h"

namespace velnm {

namespace {

// `text` between single quotes for a shell, each quote in it written as
// `quote` (which differs between the shells).
std::string quoted(std::string_view text, std::string_view quote) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') out += quote;
        else out += c;
    }
    return out + "'";
}

// --- bash ---------------------------------------------------------------------

// The words by which bash's script knows an option that takes a value:
// every start of its long name that names it alone, as the parser takes it,
// and each letter, also at the end of a group ("-Af").
std::string bash_value_patterns(const option_entry& e) {
    std::string out;
    auto add = [&](std::string_view pattern) {
        if (!out.empty()) out += '|';
        out += pattern;
    };
    std::string_view name = e.long_name;
    for (std::size_t n = 1; n <= name.size(); ++n)
        if (find_long_option(name.substr(0, n)) == &e) add("--" + std::string(name.substr(0, n)));
    for (const char* l = e.letters; *l != '\0'; ++l) {
        add(std::string("-") + *l);
        add(std::string("-[!-]*") + *l);
    }
    return out;
}

// Every spelling the parser takes, long ones that take a value with "=".
std::string bash_option_words() {
    std::string longs, shorts;
    for (const option_entry& e : option_table) {
        if (*e.long_name != '\0') {
            if (!longs.empty()) longs += ' ';
            longs += std::string("--") + e.long_name + (needs_value(e) ? "=" : "");
        }
        for (const char* l = e.letters; *l != '\0'; ++l) {
            shorts += " -";
            shorts += *l;
        }
    }
    return longs + shorts;
}

std::string bash_script() {
    std::string s =
        "# bash completion for velnm: its options with their values, file names\n"
        "# and @ response files. Written by the build from velnm's option table.\n"
        "\n"
        "# File names that begin with $1, offered after $2 (\"@\" for a response\n"
        "# file); a folder ends in \"/\", to go on into it.\n"
        "_velnm_files()\n"
        "{\n"
        "    local IFS=$'\\n' name\n"
        "    if [[ -z $2 ]]; then\n"
        "        compopt -o filenames 2>/dev/null\n"
        "        COMPREPLY=($(compgen -f -- \"$1\"))\n"
        "        return\n"
        "    fi\n"
        "    for name in $(compgen -f -- \"$1\"); do\n"
        "        [[ -d $name ]] && name+=/\n"
        "        COMPREPLY+=(\"$2$name\")\n"
        "    done\n"
        "    [[ ${#COMPREPLY[@]} == 1 && ${COMPREPLY[0]} == */ ]] && compopt -o nospace 2>/dev/null\n"
        "}\n"
        "\n"
        "# Completes the value of the option $1 from $2, each value offered after\n"
        "# $3; false when $1 takes no value.\n"
        "_velnm_value()\n"
        "{\n"
        "    case $1 in\n";
    // A value that may be left out is free text, and its letters take none.
    for (const option_entry& e : option_table) {
        if (!needs_value(e)) continue;
        s += "    " + bash_value_patterns(e) + ")\n";
        if (*e.values != '\0')
            s += "        COMPREPLY=($(compgen -P \"$3\" -W " + quoted(e.values, "'\\''") + " -- \"$2\"))\n";
        s += "        ;;\n";
    }
    s +=
        "    *)\n"
        "        return 1\n"
        "        ;;\n"
        "    esac\n"
        "}\n"
        "\n"
        "_velnm()\n"
        "{\n"
        "    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]} i\n"
        "    COMPREPLY=()\n"
        "    # Every word after \"--\" is a file name.\n"
        "    for ((i = 1; i < COMP_CWORD; i++)); do\n"
        "        if [[ ${COMP_WORDS[i]} == -- ]]; then\n"
        "            _velnm_files \"$cur\"\n"
        "            return\n"
        "        fi\n"
        "    done\n"
        "    # A value after \"=\", which bash takes as a word of its own, or as\n"
        "    # the next word.\n"
        "    if [[ $cur == = ]]; then\n"
        "        _velnm_value \"$prev\" \"\" \"\" && return\n"
        "    elif [[ $prev == = ]] && ((COMP_CWORD > 2)); then\n"
        "        _velnm_value \"${COMP_WORDS[COMP_CWORD-2]}\" \"$cur\" \"\" && return\n"
        "    elif [[ $cur == --*=* ]]; then\n"
        "        _velnm_value \"${cur%%=*}\" \"${cur#*=}\" \"${cur%%=*}=\" && return\n"
        "    else\n"
        "        _velnm_value \"$prev\" \"$cur\" \"\" && return\n"
        "    fi\n"
        "    case $cur in\n"
        "    -*)\n"
        "        COMPREPLY=($(compgen -W " +
        quoted(bash_option_words(), "'\\''") +
        " -- \"$cur\"))\n"
        "        [[ ${#COMPREPLY[@]} == 1 && ${COMPREPLY[0]} == *= ]] && compopt -o nospace 2>/dev/null\n"
        "        ;;\n"
        "    @*)\n"
        "        _velnm_files \"${cur#@}\" @\n"
        "        ;;\n"
        "    *)\n"
        "        _velnm_files \"$cur\"\n"
        "        ;;\n"
        "    esac\n"
        "}\n"
        "\n"
        "complete -F _velnm velnm\n";
    return s;
}

// --- zsh ----------------------------------------------------------------------

// A help line as _arguments shows it, between brackets.
std::string zsh_description(std::string_view help) {
    std::string out;
    for (char c : help) {
        if (c == '[' || c == ']' || c == ':' || c == '\\') out += '\\';
        out += c;
    }
    return "[" + out + "]";
}

// The argument lines of one entry for _arguments: one for each spelling,
// each keeping the entry's other spellings from being offered again.
std::vector<std::string> zsh_argument_lines(const option_entry& e) {
    std::vector<std::string> spellings;
    for (const char* l = e.letters; *l != '\0'; ++l) spellings.push_back(std::string("-") + *l);
    if (*e.long_name != '\0') spellings.push_back(std::string("--") + e.long_name);
    std::string others = "(";
    for (const std::string& s : spellings) others += (others.size() > 1 ? " " : "") + s;
    others += ")";
    std::string value;
    if (takes_value(e)) {
        // "::" marks a value that may be left out.
        value = std::string(e.optional_value ? "::" : ":") + e.value_name + ":";
        value += *e.values != '\0' ? "(" + std::string(e.values) + ")" : std::string(" ");
    }
    std::vector<std::string> lines;
    for (const std::string& s : spellings) {
        bool is_long = s[1] == '-';
        // A letter's value may follow at once or as the next word ("+"), a
        // long name's after "=" or as the next word ("="); a value that may
        // be left out only after "=" ("=-"), and never a letter's.
        if (e.optional_value && !is_long) {
            lines.push_back(others + s + zsh_description(e.help));
            continue;
        }
        std::string mark = !takes_value(e) ? "" : e.optional_value ? "=-" : is_long ? "=" : "+";
        lines.push_back(others + s + mark + zsh_description(e.help) + value);
    }
    return lines;
}

std::string zsh_script() {
    std::string s =
        "#compdef velnm\n"
        "# zsh completion for velnm: its options with their values, file names\n"
        "# and @ response files. Written by the build from velnm's option table.\n"
        "\n"
        "# An object file, or after \"@\" a response file.\n"
        "(( $+functions[_velnm_inputs] )) ||\n"
        "_velnm_inputs() {\n"
        "  compset -P '@'\n"
        "  _files\n"
        "}\n"
        "\n"
        "_arguments -s -S \\\n";
    for (const option_entry& e : option_table)
        for (const std::string& line : zsh_argument_lines(e)) s += "  " + quoted(line, "'\\''") + " \\\n";
    s += "  '*:object file:_velnm_inputs'\n";
    return s;
}

// --- fish ---------------------------------------------------------------------

std::string fish_script() {
    std::string s =
        "# fish completion for velnm: its options with their values, file names\n"
        "# and @ response files. Written by the build from velnm's option table.\n"
        "\n";
    for (const option_entry& e : option_table) {
        s += "complete -c velnm";
        for (const char* l = e.letters; *l != '\0'; ++l) s += std::string(" -s ") + *l;
        if (*e.long_name != '\0') s += std::string(" -l ") + e.long_name;
        // A value is required, and it is no file name.
        if (needs_value(e)) s += " -x";
        if (*e.values != '\0') s += " -a " + quoted(e.values, "\\'");
        s += " -d " + quoted(e.help, "\\'") + "\n";
    }
    s +=
        "# \"@FILE\" names a response file.\n"
        "complete -c velnm -n 'string match -q -- \"@*\" (commandline -ct)' -x \\\n"
        "    -a '(__fish_complete_path (string sub -s 2 -- (commandline -ct)) | string replace -r -- \"^\" \"@\")'\n";
    return s;
}

}  // namespace

std::string completion_script(std::string_view shell) {
    if (shell == "bash") return bash_script();
    if (shell == "zsh") return zsh_script();
    if (shell == "fish") return fish_script();
    return {};
}

}  // namespace velnm
