#pragma once

// Counts the calls of the global operator new in this test program.
long AllocationCount();
