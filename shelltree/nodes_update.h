// Holds a tree's node list in an update for the length of a scope, so an
// exception part way through a listing or refresh still ends it.
#pragma once

#include "platform/ui/TreeView.h"

namespace qd {

class NodesUpdate {
public:
    explicit NodesUpdate(TTreeNodes* nodes) : nodes_(nodes) { nodes_->BeginUpdate(); }
    ~NodesUpdate() { nodes_->EndUpdate(); }
    NodesUpdate(const NodesUpdate&) = delete;
    NodesUpdate& operator=(const NodesUpdate&) = delete;

private:
    TTreeNodes* nodes_;
};

}  // namespace qd
