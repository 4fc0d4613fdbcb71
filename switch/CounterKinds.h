#pragma once
// Positions of the frame-counter kinds in the transmit counter-name list
// (CounterTypeNamesTx, switch/SwitchData.h): kinds 0 to 17 keep their number,
// kinds 26 to 28 sit at positions 18 to 20. Stateless.

#include <cstdint>

// Kinds 1 to 17 keep their number, 26 gives 18, 27 gives 19, 28 gives 20;
// every other kind gives 0.
int32_t TxCounterTypeToIndex(uint32_t kind);

// The inverse: 1 to 17 keep their number, 18 gives 26, 19 gives 27, 20 gives
// 28; every other value gives 0.
int32_t TxCounterIndexToType(int32_t index);
