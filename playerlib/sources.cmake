# The shared basics: exact times, locks, the memory pool, and the forwarding functions.
list(APPEND PLAYERLIB_SOURCES rational.cpp locks.cpp mempool.cpp forward.cpp fferror.h)
list(APPEND PLAYERLIB_HEADERS rational.h locks.h mempool.h forward.h)
