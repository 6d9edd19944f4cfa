# The shared basics: exact times, locks, the memory pool, and the facade of free functions.
list(APPEND PLAYERLIB_SOURCES rational.cpp locks.cpp mempool.cpp facade.cpp fferror.h)
list(APPEND PLAYERLIB_HEADERS rational.h locks.h mempool.h facade.h)
