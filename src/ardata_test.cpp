/*
 * Works out each of the 128 character-class entries from ranges and character lists and compares
 * it with the table, then checks the name-character test built on those classes, with negative
 * codes among its inputs.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "velnm.h"

namespace velnm {
namespace {

// Each entry derived from the class definitions, independently of how the
// table is written out.
unsigned char expected_entry(int c) {
    unsigned char e = 0;
    bool upper = c >= 'A' && c <= 'Z', lower = c >= 'a' && c <= 'z';
    bool digit = c >= '0' && c <= '9';
    if (upper || lower || c == '$' || c == '.' || c == '_') e |= CT_LETTER;
    if (digit) e |= CT_DIGIT | CT_DEC;
    // strchr also finds the zero that ends its list, so without the test for 0 the NUL code would
    // count as an operator.
    if (c != 0 && std::strchr("%&*+-/<>^|", c) != nullptr) e |= CT_OPERATOR;
    if (c == '0' || c == '1') e |= CT_BIN;
    if (c >= '0' && c <= '7') e |= CT_OCT;
    if (digit || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f')) e |= CT_HEX;
    // Tab and form feed are the only codes below 0x20 that stay legal; a line feed is illegal
    // here, and DEL (0x7F) lies above the range and gets no class.
    if (c < 0x20 && c != '\t' && c != '\f') e |= CT_ILLEGAL;
    return e;
}

TEST(Ctype, EveryEntryHasTheBitsOfItsClasses) {
    for (int c = 0; c < 128; ++c) EXPECT_EQ(ctype[c], expected_entry(c)) << "code " << c;
}

TEST(Ctype, NameCharactersAreLettersDigitsDollarDotUnderscore) {
    EXPECT_TRUE(is_name_char('a'));
    EXPECT_TRUE(is_name_char('Z'));
    EXPECT_TRUE(is_name_char('7'));
    EXPECT_TRUE(is_name_char('$'));
    EXPECT_TRUE(is_name_char('.'));
    EXPECT_TRUE(is_name_char('_'));
    EXPECT_FALSE(is_name_char('-'));
    EXPECT_FALSE(is_name_char(0));
    EXPECT_FALSE(is_name_char(-1));     // byte 0xFF
    EXPECT_FALSE(is_name_char(-128));   // byte 0x80
}

}  // namespace
}  // namespace velnm
