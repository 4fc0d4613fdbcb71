// The compiled-in string tables and the text substitution every subsystem uses.

#include "platform/StringTable.h"

#include <QFile>

#include <atomic>
#include <mutex>
#include <unordered_map>

namespace {

using STRINGTABLE = std::unordered_map<int32_t, std::string>;

// Resource files of the string tables, one per language.
constexpr const char* kStringTableFiles[] = {
    ":/strings/strings_en.txt",
    ":/strings/strings_ja.txt",
};

// Undoes the escapes of a table text: \n, \t and \\.
std::string Unescape(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const char next = text[++i];
        out += next == 'n' ? '\n' : next == 't' ? '\t' : next;
    }
    return out;
}

// One table line: the decimal id, one tab, the text. Comment and empty lines
// and malformed ids are skipped; a later entry of an id replaces nothing.
void ParseTable(const QByteArray& content, STRINGTABLE& table)
{
    for (const QByteArray& rawLine : content.split('\n')) {
        std::string_view line(rawLine.constData(), static_cast<size_t>(rawLine.size()));
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.empty() || line[0] == '#')
            continue;
        const size_t tab = line.find('\t');
        if (tab == std::string_view::npos || tab == 0)
            continue;
        int32_t id = 0;
        bool digits = true;
        for (char c : line.substr(0, tab)) {
            if (c < '0' || c > '9' || id > 10000000) {
                digits = false;
                break;
            }
            id = id * 10 + (c - '0');
        }
        if (digits)
            table.emplace(id, Unescape(line.substr(tab + 1)));
    }
}

// The table is read from the resource on first use. A read that finds no
// resource (a call made before the resource is registered, during static
// initialisation) is not kept, so a later call tries again. Once loaded the
// table never changes and is read without the lock.
const STRINGTABLE* StringTable()
{
    static STRINGTABLE table;
    static std::atomic<bool> loaded{false};
    static std::mutex loadLock;
    if (loaded.load(std::memory_order_acquire))
        return &table;
    std::lock_guard<std::mutex> guard(loadLock);
    if (!loaded.load(std::memory_order_relaxed)) {
        for (const char* name : kStringTableFiles) {
            QFile file(QString::fromLatin1(name));
            if (file.open(QIODevice::ReadOnly))
                ParseTable(file.readAll(), table);
        }
        if (!table.empty())
            loaded.store(true, std::memory_order_release);
    }
    return loaded.load(std::memory_order_relaxed) ? &table : nullptr;
}

}  // namespace

std::string LoadStringById(int32_t id)
{
    const STRINGTABLE* table = StringTable();
    if (!table)
        return {};
    const auto it = table->find(id);
    return it == table->end() ? std::string() : it->second;
}

std::string LoadStringInLanguage(int32_t id, int32_t language)
{
    return LoadStringById(language == 1 ? id + STRING_ID_JAPANESE_OFFSET : id);
}

std::string FormatText(std::string_view format, std::initializer_list<std::string_view> args)
{
    std::string out;
    auto next = args.begin();
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%') {
            out += format[i];
            continue;
        }
        size_t j = i + 1;
        if (j < format.size() && format[j] == '%') {
            out += '%';
            i = j;
            continue;
        }
        while (j < format.size() && format[j] >= '0' && format[j] <= '9')
            ++j;
        if (j < format.size() &&
            std::string_view("sduxX").find(format[j]) != std::string_view::npos) {
            if (next != args.end())
                out += *next++;
            i = j;
            continue;
        }
        out += '%';  // not a conversion: keep the text as it stands
    }
    return out;
}
