#pragma once
// Listings shared by the in-process and the end-to-end tests.

#include <string>

namespace nilfile::testing {

// The saved directory listing of a sub-directory: header, "." and "..",
// files in the fixed-column form, a directory entry, the summary line.
inline const std::string sub_directory_listing =
    "\r\n"
    " Volume in drive A is UPLOADS\r\n"
    " Directory of  A:\\FILES\r\n"
    "\r\n"
    ".            <DIR>      1-02-91   3:45p\r\n"
    "..           <DIR>      1-02-91   3:45p\r\n"
    "LETTERS  TXT     1234   1-02-91   3:45p\r\n"
    "PHOTOS       <DIR>      1-02-91   3:45p\r\n"
    "NOTES             512   1-02-91   3:45p\r\n"
    "        3 file(s)     20480 bytes free\r\n";

}  // namespace nilfile::testing
