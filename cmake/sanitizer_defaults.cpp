// Defaults for the sanitizer run-times, linked into every executable of an
// AddressSanitizer + UndefinedBehaviorSanitizer build and into nothing else.
// Options set in the environment (ASAN_OPTIONS, UBSAN_OPTIONS, LSAN_OPTIONS)
// are applied on top of these.
//
// Every report ends the process with exit code 99, which nothing else in the
// game uses (1 is a refused start-up), so a script can tell them apart.

extern "C" {

// intercept_tls_get_addr=0: clang 14's run-time guesses where a thread's
// dynamic TLS block begins from a header layout older glibc used. Under
// Debian's glibc the guess reads whatever lies before the block, and when
// the heap happens to place a block at the matching page offset, the leak
// check at exit follows that garbage and crashes ("Tracer caught signal
// 11"), depending only on the heap layout a given config.ini produces.
// Without the interception the dynamic TLS of the GL driver's libraries is
// not scanned; none of them holds the only pointer to anything the checks
// would then report.
__attribute__((visibility("default"), used)) const char* __asan_default_options()
{
    return "halt_on_error=1:detect_leaks=1:exitcode=99:intercept_tls_get_addr=0";
}

__attribute__((visibility("default"), used)) const char* __ubsan_default_options()
{
    return "halt_on_error=1:print_stacktrace=1:exitcode=99";
}

// A run whose only unfreed objects are the suppressed ones below prints
// nothing about them.
__attribute__((visibility("default"), used)) const char* __lsan_default_options()
{
    return "print_suppressions=0";
}

// The entities of the running game are never freed: they live until the
// process ends, like the physics world they belong to. At exit the runtime
// destroys the list that held them before the leak check looks, so they
// would be reported; their Bullet objects stay reachable through the physics
// world and are not. Any other allocation that nothing points to still fails.
__attribute__((visibility("default"), used)) const char* __lsan_default_suppressions()
{
    return "leak:BuildEntity\n";
}
}
