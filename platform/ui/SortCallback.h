// The compare callback of the list view's and the tree view's sort messages.
#pragma once

#include <windows.h>

#include <exception>
#include <functional>

namespace qd {

// A compare callback from the control must not let an exception through:
// the first one is kept and raised again once the sort message returns.
struct SortContext {
    const std::function<int(void*, void*)>* compare;
    std::exception_ptr error;
};

inline int CALLBACK SortCallback(LPARAM a, LPARAM b, LPARAM ctx) {
    auto* c = reinterpret_cast<SortContext*>(ctx);
    if (c->error) return 0;
    try {
        return (*c->compare)(reinterpret_cast<void*>(a), reinterpret_cast<void*>(b));
    } catch (...) {
        c->error = std::current_exception();
        return 0;
    }
}

}  // namespace qd
