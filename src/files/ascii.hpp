#pragma once
// Capital letters as DOS makes them in names: ASCII a to z only; every other
// byte, those from 128 up included, stays as it is.

namespace nilfile {

inline char to_capital(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace nilfile
