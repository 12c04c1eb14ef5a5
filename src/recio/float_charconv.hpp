#pragma once
// Whether the standard library converts floats itself (std::from_chars and
// std::to_chars for float: libstdc++ 11 on). Where it does not (libc++ 13,
// the browser build's), the number reader takes fast_float and the shortest
// formatter its own search, both giving the same results. A build may force
// the portable paths with -DCSECT_STD_FLOAT_CHARCONV=0, to test them.

#include <charconv>

#ifndef CSECT_STD_FLOAT_CHARCONV
#if defined(__cpp_lib_to_chars) && __cpp_lib_to_chars >= 201611L
#define CSECT_STD_FLOAT_CHARCONV 1
#else
#define CSECT_STD_FLOAT_CHARCONV 0
#endif
#endif
