#pragma once
// The texts built into the port pages in both languages (DSCP choices, QoS
// rates, VLAN port modes, port speeds) and the mappings between a stored
// value and the list item that shows it. Every lookup checks its code
// against its table, so a damaged or unknown stored value never reads
// outside one. Constant data; any thread.

#include <cstdint>
#include <string>

// language: 0 English, 1 Japanese (CNorvelApp::GetLanguage).

// ---- DSCP remarking ----
constexpr int32_t DSCP_ITEM_COUNT = 5;
// Item 0 "do not use", 1 "priority level 4(highest priority)" ... 4 "priority level 1".
const char* DscpItemText(int32_t item, int32_t language);
// The item that shows a stored remark type and class: type REMARK_AF with
// class 1, 2, 3 gives items 4, 3, 2, any other class item 1; any other type item 0.
int32_t DscpItemOf(int32_t remarkType, int32_t remarkClass);
// The remark type and class an item stands for (no selection counts as item 0).
void DscpValuesOfItem(int32_t item, int32_t& remarkType, int32_t& remarkClass);

// ---- QoS rates (shaping and policing lists) ----
// Item 0 "do not use", items 1 to 9 the speed indexes 0 to 8, item 10 "-"
// (a stored rate that matches no index).
constexpr int32_t QOS_RATE_ITEM_OFF = 0;
constexpr int32_t QOS_RATE_ITEM_DASH = 10;
constexpr int32_t QOS_RATE_ITEM_COUNT = 11;
const char* QosRateItemText(int32_t item, int32_t language);
// The summary text of a rate: "do not use" when the function is off, else
// the rate of the speed index, "-" for an index without a rate.
const char* QosRateText(int32_t use, int32_t speedIndex, int32_t language);

// ---- VLAN port modes ----
constexpr int32_t VLAN_MODE_COUNT = 3;
// "access port", "trunk port", "hybrid port"; "-" for any other mode.
const char* VlanPortModeText(int32_t mode, int32_t language);

// ---- Port speed list ----
constexpr int32_t PORT_SPEED_ITEM_COUNT = 6;
// Item 0 "Auto-negotiation" ... 5 "1000BASE-T full duplex (1000-fdx)".
const char* PortSpeedItemText(int32_t item, int32_t language);
// Codes 2 to 6 give items 1 to 5; any other code (auto and unknown) item 0.
int32_t PortSpeedToComboIndex(int32_t code);
// Items 1 to 5 give codes 2 to 6; any other item (0, no selection) code 1.
int32_t ComboIndexToPortSpeed(int32_t item);
// The summary text of a stored speed code 1 to 6; "-" for any other code.
const char* PortSpeedText(int32_t code, int32_t language);

// ---- Frame-counter kinds ----
// The name of a stored counter kind. Transmit kinds are looked up through
// their list position (TxCounterTypeToIndex: a kind the list lacks shows as
// "packets"); receive kinds 0 to 25 directly, "-" for any other.
std::string TxCounterName(int32_t kind);
std::string RxCounterName(int32_t kind);
// The list item that shows a stored kind: transmit kinds 1 to 17 and 26 to
// 28 their position, receive kinds 0 to 25 themselves; any other kind item 0.
int32_t TxCounterItemOf(int32_t kind);
int32_t RxCounterItemOf(int32_t kind);
// The kind an item stands for; no selection (or an item outside the list) is kind 0.
int32_t TxCounterKindOfItem(int32_t item);
int32_t RxCounterKindOfItem(int32_t item);
