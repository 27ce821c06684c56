#ifndef VARNEL_PLATFORM_RESPONSE_TABLE_H_
#define VARNEL_PLATFORM_RESPONSE_TABLE_H_

// Tables that bind command and control ids to the members that answer
// them.

#include <span>

namespace varnel {

// One row of a window's or dialog's table: a command or control id and
// the member that answers it.
template <class T>
struct ResponseEntry {
  int id;
  void (T::*handler)();
};

// Calls the handler bound to id; false when the table has none, so the
// caller falls back to the default processing.
template <class T>
bool DispatchById(T& self, std::span<const ResponseEntry<T>> table, int id) {
  for (const ResponseEntry<T>& entry : table) {
    if (entry.id == id) {
      (self.*entry.handler)();
      return true;
    }
  }
  return false;
}

}  // namespace varnel

#endif  // VARNEL_PLATFORM_RESPONSE_TABLE_H_
