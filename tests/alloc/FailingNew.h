#pragma once
// This test program replaces the global operator new and delete with ones
// over malloc and free (so the sanitizers still see every block) that can be
// told to fail the next allocation made on the calling thread: the throwing
// forms then throw std::bad_alloc, the nothrow forms return null.

namespace failingnew {

// The next operator new of this thread fails.
void FailNextAllocation();
// A failure asked for has not been used by an allocation yet.
bool FailurePending();

}  // namespace failingnew
