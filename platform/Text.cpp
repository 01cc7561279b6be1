#include "platform/Text.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace Tavo::Platform {

namespace {

constexpr char32_t ReplacementChar = 0xFFFD;

// Code points of bytes 0x80..0x9F in Windows-1252; 0 marks the five unused bytes.
constexpr std::array<char16_t, 32> Cp1252High = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Decodes one code point at Pos and advances Pos; malformed input gives U+FFFD
// and consumes one byte.
char32_t DecodeUtf8(std::string_view Text, std::size_t& Pos) {
    const auto Lead = static_cast<unsigned char>(Text[Pos]);
    if (Lead < 0x80) {
        ++Pos;
        return Lead;
    }
    int Extra = 0;
    char32_t Code = 0;
    char32_t Minimum = 0;
    if ((Lead & 0xE0) == 0xC0) {
        Extra = 1;
        Code = Lead & 0x1F;
        Minimum = 0x80;
    } else if ((Lead & 0xF0) == 0xE0) {
        Extra = 2;
        Code = Lead & 0x0F;
        Minimum = 0x800;
    } else if ((Lead & 0xF8) == 0xF0) {
        Extra = 3;
        Code = Lead & 0x07;
        Minimum = 0x10000;
    } else {
        ++Pos;
        return ReplacementChar;
    }
    if (Pos + static_cast<std::size_t>(Extra) >= Text.size()) {
        ++Pos;
        return ReplacementChar;
    }
    for (int I = 1; I <= Extra; ++I) {
        const auto Next = static_cast<unsigned char>(Text[Pos + static_cast<std::size_t>(I)]);
        if ((Next & 0xC0) != 0x80) {
            ++Pos;
            return ReplacementChar;
        }
        Code = (Code << 6) | (Next & 0x3F);
    }
    Pos += static_cast<std::size_t>(Extra) + 1;
    if (Code < Minimum || Code > 0x10FFFF || (Code >= 0xD800 && Code <= 0xDFFF))
        return ReplacementChar;
    return Code;
}

void EncodeUtf8(char32_t Code, std::string& Out) {
    if (Code < 0x80) {
        Out += static_cast<char>(Code);
    } else if (Code < 0x800) {
        Out += static_cast<char>(0xC0 | (Code >> 6));
        Out += static_cast<char>(0x80 | (Code & 0x3F));
    } else if (Code < 0x10000) {
        Out += static_cast<char>(0xE0 | (Code >> 12));
        Out += static_cast<char>(0x80 | ((Code >> 6) & 0x3F));
        Out += static_cast<char>(0x80 | (Code & 0x3F));
    } else {
        Out += static_cast<char>(0xF0 | (Code >> 18));
        Out += static_cast<char>(0x80 | ((Code >> 12) & 0x3F));
        Out += static_cast<char>(0x80 | ((Code >> 6) & 0x3F));
        Out += static_cast<char>(0x80 | (Code & 0x3F));
    }
}

char AnsiFromCodePoint(char32_t Code) {
    if (Code < 0x80 || (Code >= 0xA0 && Code <= 0xFF))
        return static_cast<char>(Code);
    for (std::size_t I = 0; I < Cp1252High.size(); ++I)
        if (Cp1252High[I] != 0 && Cp1252High[I] == Code)
            return static_cast<char>(0x80 + I);
    return '?';
}

bool IsBlank(char C) {
    return static_cast<unsigned char>(C) <= ' ';
}

char AsciiUpper(char C) {
    return C >= 'a' && C <= 'z' ? static_cast<char>(C - 32) : C;
}
char AsciiLower(char C) {
    return C >= 'A' && C <= 'Z' ? static_cast<char>(C + 32) : C;
}

} // namespace

std::u16string Utf8ToUtf16(std::string_view Text) {
    std::u16string Result;
    Result.reserve(Text.size());
    std::size_t Pos = 0;
    while (Pos < Text.size()) {
        const char32_t Code = DecodeUtf8(Text, Pos);
        if (Code >= 0x10000) {
            const char32_t Offset = Code - 0x10000;
            Result += static_cast<char16_t>(0xD800 + (Offset >> 10));
            Result += static_cast<char16_t>(0xDC00 + (Offset & 0x3FF));
        } else {
            Result += static_cast<char16_t>(Code);
        }
    }
    return Result;
}

std::string Utf16ToUtf8(std::u16string_view Text) {
    std::string Result;
    Result.reserve(Text.size());
    for (std::size_t I = 0; I < Text.size(); ++I) {
        char32_t Code = Text[I];
        if (Code >= 0xD800 && Code <= 0xDBFF && I + 1 < Text.size() && Text[I + 1] >= 0xDC00 &&
            Text[I + 1] <= 0xDFFF) {
            Code = 0x10000 + ((Code - 0xD800) << 10) + (Text[I + 1] - 0xDC00);
            ++I;
        } else if (Code >= 0xD800 && Code <= 0xDFFF) {
            Code = ReplacementChar;
        }
        EncodeUtf8(Code, Result);
    }
    return Result;
}

std::size_t Utf16Length(std::string_view Text) {
    std::size_t Units = 0;
    std::size_t Pos = 0;
    while (Pos < Text.size())
        Units += DecodeUtf8(Text, Pos) >= 0x10000 ? 2 : 1;
    return Units;
}

std::string Utf8ToAnsi(std::string_view Text) {
    std::string Result;
    Result.reserve(Text.size());
    std::size_t Pos = 0;
    while (Pos < Text.size())
        Result += AnsiFromCodePoint(DecodeUtf8(Text, Pos));
    return Result;
}

std::string AnsiToUtf8(std::string_view Text) {
    std::string Result;
    Result.reserve(Text.size());
    for (const char C : Text) {
        const auto Byte = static_cast<unsigned char>(C);
        char32_t Code = Byte;
        if (Byte >= 0x80 && Byte <= 0x9F)
            Code = Cp1252High[Byte - 0x80] != 0 ? Cp1252High[Byte - 0x80] : Byte;
        EncodeUtf8(Code, Result);
    }
    return Result;
}

std::string UpperCase(std::string_view Text) {
    std::string Result(Text);
    for (char& C : Result)
        C = AsciiUpper(C);
    return Result;
}

std::string LowerCase(std::string_view Text) {
    std::string Result(Text);
    for (char& C : Result)
        C = AsciiLower(C);
    return Result;
}

bool SameText(std::string_view A, std::string_view B) {
    return CompareText(A, B) == 0;
}

int CompareText(std::string_view A, std::string_view B) {
    const std::size_t Common = std::min(A.size(), B.size());
    for (std::size_t I = 0; I < Common; ++I) {
        const auto CA = static_cast<unsigned char>(AsciiUpper(A[I]));
        const auto CB = static_cast<unsigned char>(AsciiUpper(B[I]));
        if (CA != CB)
            return CA < CB ? -1 : 1;
    }
    if (A.size() == B.size())
        return 0;
    return A.size() < B.size() ? -1 : 1;
}

std::string Trim(std::string_view Text) {
    std::size_t Start = 0;
    std::size_t End = Text.size();
    while (Start < End && IsBlank(Text[Start]))
        ++Start;
    while (End > Start && IsBlank(Text[End - 1]))
        --End;
    return std::string(Text.substr(Start, End - Start));
}

std::string TrimRight(std::string_view Text) {
    std::size_t End = Text.size();
    while (End > 0 && IsBlank(Text[End - 1]))
        --End;
    return std::string(Text.substr(0, End));
}

} // namespace Tavo::Platform
