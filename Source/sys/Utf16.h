#pragma once
// UTF-8 ⇄ UTF-16 for the few places where the server's rules count UTF-16 units.
#include <string>
#include <string_view>

// Invalid or truncated UTF-8 sequences become U+FFFD; code points above U+FFFF become
// surrogate pairs.
std::u16string Utf8ToUtf16(std::string_view text);

// Surrogate pairs are joined; a lone surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view units);
