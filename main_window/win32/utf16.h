// Windows keeps its texts in UTF-16, as its W functions take them; the shared texts (messages,
// the library's reasons) are UTF-8.
#pragma once

#include <string>

std::wstring fromUtf8(const std::string &utf8);
