#pragma once
// The table of the 54 protocol functions the tool knows, with name, Function
// ID (group in the high octet, item in the low octet), value type and index
// type. Constant data: every thread reads it without a lock.

#include <cstddef>
#include <cstdint>
#include <string_view>

struct FUNCTIONINFO {
    const char* name;
    uint16_t functionId;
    int32_t valueType;  // VALUE_ code a get response must carry
    int32_t indexType;  // INDEX_ code of the function's index
};

constexpr size_t FUNCTION_TABLE_SIZE = 54;

extern const FUNCTIONINFO g_functionTable[FUNCTION_TABLE_SIZE];

// First entry whose name equals name exactly (case-sensitive), or nullptr.
const FUNCTIONINFO* FindFunctionByName(std::string_view name);

// First entry whose functionId equals id, or nullptr.
const FUNCTIONINFO* FindFunctionById(uint16_t id);

// Start-up and exit hooks of the table. The table is constant data with
// fixed names, so there is nothing to fill or release; start-up and exit
// still call them at their places. InitFunctionTable returns 1.
int InitFunctionTable();
void DestroyFunctionTable();
