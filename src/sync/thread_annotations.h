// Clang's thread-safety annotations, so that the compiler checks which lock guards what: a field
// marked GUARDED_BY(m) may be touched only while m is held, a function marked REQUIRES(m) only
// called with m held. Other compilers see nothing. The build with clang and -Wthread-safety
// (the "thread-safety" preset) turns every forgotten lock into an error.
#pragma once

#if defined(__clang__)
#define LOMVAR_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define LOMVAR_THREAD_ANNOTATION(x)
#endif

// A type that is a lock (a capability, in Clang's terms).
#define CAPABILITY(name) LOMVAR_THREAD_ANNOTATION(capability(name))
// A type whose objects hold a lock for as long as they live.
#define SCOPED_CAPABILITY LOMVAR_THREAD_ANNOTATION(scoped_lockable)
// A field that may be read or written only while the lock is held.
#define GUARDED_BY(x) LOMVAR_THREAD_ANNOTATION(guarded_by(x))
// A pointer whose target may be touched only while the lock is held.
#define PT_GUARDED_BY(x) LOMVAR_THREAD_ANNOTATION(pt_guarded_by(x))
// The caller holds the lock (exclusively, or at least shared).
#define REQUIRES(...) LOMVAR_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define REQUIRES_SHARED(...) LOMVAR_THREAD_ANNOTATION(requires_shared_capability(__VA_ARGS__))
// The function takes the lock, exclusively or shared, and returns holding it.
#define ACQUIRE(...) LOMVAR_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define ACQUIRE_SHARED(...) LOMVAR_THREAD_ANNOTATION(acquire_shared_capability(__VA_ARGS__))
// The function releases the lock (RELEASE_GENERIC: however it was held).
#define RELEASE(...) LOMVAR_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define RELEASE_SHARED(...) LOMVAR_THREAD_ANNOTATION(release_shared_capability(__VA_ARGS__))
#define RELEASE_GENERIC(...) LOMVAR_THREAD_ANNOTATION(release_generic_capability(__VA_ARGS__))
// The function takes the lock when it returns the given value.
#define TRY_ACQUIRE(...) LOMVAR_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
#define TRY_ACQUIRE_SHARED(...) LOMVAR_THREAD_ANNOTATION(try_acquire_shared_capability(__VA_ARGS__))
// The order in which two locks are taken when both are held: this one after (or before) those.
#define ACQUIRED_AFTER(...) LOMVAR_THREAD_ANNOTATION(acquired_after(__VA_ARGS__))
#define ACQUIRED_BEFORE(...) LOMVAR_THREAD_ANNOTATION(acquired_before(__VA_ARGS__))
// The caller must not hold the lock (the function takes it itself).
#define EXCLUDES(...) LOMVAR_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
// The function returns a reference to the lock.
#define RETURN_CAPABILITY(x) LOMVAR_THREAD_ANNOTATION(lock_returned(x))
// The analysis is not run on this function (for the few places it cannot follow; say why).
#define NO_THREAD_SAFETY_ANALYSIS LOMVAR_THREAD_ANNOTATION(no_thread_safety_analysis)
