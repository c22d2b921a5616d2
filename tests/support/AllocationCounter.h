#pragma once

// The global allocation functions of a test program that links this
// counter: each allocation is counted, and allocations fail on demand.
long AllocationCount();
// While on, every allocation throws std::bad_alloc.
void FailAllocations(bool fail);
