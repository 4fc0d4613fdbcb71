/*
 * Maps frame-counter kinds to transmit-list positions and back, both directions testing ranges
 * built from the same constants.
 */
#include "switch/CounterKinds.h"

namespace {

// Transmit-only kinds and their positions in the transmit name list.
constexpr int32_t kFirstTxOnlyKind = 26;
constexpr int32_t kFirstTxOnlyIndex = 18;
constexpr int32_t kTxOnlyCount = 3;
// Must stay below kFirstTxOnlyIndex, or TxCounterIndexToType would take transmit-only positions
// for shared ones.
constexpr int32_t kLastSharedKind = 17;

}  // namespace

int32_t TxCounterTypeToIndex(uint32_t kind)
{
    if (kind >= 1 && kind <= kLastSharedKind)
        return static_cast<int32_t>(kind);
    if (kind >= kFirstTxOnlyKind && kind < kFirstTxOnlyKind + kTxOnlyCount)
        return static_cast<int32_t>(kind) - kFirstTxOnlyKind + kFirstTxOnlyIndex;
    // Kind 0 also ends here, so the result cannot tell it from an unknown kind.
    return 0;
}

int32_t TxCounterIndexToType(int32_t index)
{
    if (index >= 1 && index <= kLastSharedKind)
        return index;
    // Position 20 gives 20 - 18 + 26 = 28.
    if (index >= kFirstTxOnlyIndex && index < kFirstTxOnlyIndex + kTxOnlyCount)
        return index - kFirstTxOnlyIndex + kFirstTxOnlyKind;
    return 0;
}
