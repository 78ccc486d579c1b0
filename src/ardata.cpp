// The character-class table, one row of eight codes per line so that any
// entry can be checked by eye.
#include "velnm.h"

namespace velnm {

namespace {
constexpr unsigned char L = CT_LETTER;
constexpr unsigned char O = CT_OPERATOR;
constexpr unsigned char I = CT_ILLEGAL;
constexpr unsigned char HL = CT_HEX | CT_LETTER;                             // A-F a-f
constexpr unsigned char D01 = CT_HEX | CT_DEC | CT_OCT | CT_BIN | CT_DIGIT;  // 0 1
constexpr unsigned char D27 = CT_HEX | CT_DEC | CT_OCT | CT_DIGIT;           // 2-7
constexpr unsigned char D89 = CT_HEX | CT_DEC | CT_DIGIT;                    // 8 9
}  // namespace

const unsigned char ctype[128] = {
    /* 00 NUL..BEL */ I,   I,   I,   I,   I,   I,   I,   I,
    /* 08 BS HT LF VT FF CR SO SI */ I, 0, I, I, 0, I, I, I,
    /* 10 */ I,   I,   I,   I,   I,   I,   I,   I,
    /* 18 */ I,   I,   I,   I,   I,   I,   I,   I,
    /* 20   ! " # $ % & ' */ 0, 0, 0, 0, L, O, O, 0,
    /* 28 ( ) * + , - . / */ 0, 0, O, O, 0, O, L, O,
    /* 30 0 1 2 3 4 5 6 7 */ D01, D01, D27, D27, D27, D27, D27, D27,
    /* 38 8 9 : ; < = > ? */ D89, D89, 0, 0, O, 0, O, 0,
    /* 40 @ A B C D E F G */ 0, HL, HL, HL, HL, HL, HL, L,
    /* 48 H I J K L M N O */ L,   L,   L,   L,   L,   L,   L,   L,
    /* 50 P Q R S T U V W */ L,   L,   L,   L,   L,   L,   L,   L,
    /* 58 X Y Z [ \ ] ^ _ */ L,   L,   L,   0,   0,   0,   O,   L,
    /* 60 ` a b c d e f g */ 0, HL, HL, HL, HL, HL, HL, L,
    /* 68 h i j k l m n o */ L,   L,   L,   L,   L,   L,   L,   L,
    /* 70 p q r s t u v w */ L,   L,   L,   L,   L,   L,   L,   L,
    /* 78 x y z { | } ~ DEL */ L, L, L, 0, O, 0, 0, 0,
};

}  // namespace velnm
