// PGMVIEW_ASAN is defined where the tests are built with AddressSanitizer,
// whose shadow memory makes address-space limits and memory figures
// meaningless: tests that rest on them are skipped there.
#ifndef PGMVIEW_TESTS_SANITIZERS_H
#define PGMVIEW_TESTS_SANITIZERS_H

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PGMVIEW_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(PGMVIEW_ASAN)
#define PGMVIEW_ASAN 1
#endif

#endif
