// The object kinds of a page: for every kind byte its name, what it is, whether it takes a list slot, and its
// record layout in both directions. The layouts live in object_kinds.cpp, one small unit per kind.
#pragma once

#include "protocol/screen_object.h"

#include <vector>

namespace tarvo {

class PageRecordDecoder;
struct ObjectTexts;

namespace record {
class RecordIn;
class RecordOut;
} // namespace record

struct ObjectKindInfo {
    const char* name;          // the kind's name in code ("skRegister")
    const char* description;   // what it is on the page
    bool listKind;             // takes a list slot (135 upward)
    void (*decode)(record::RecordIn& in);
    void (*encode)(record::RecordOut& out);
};

// The description of kind 1..46; nullptr for a kind byte without layout.
const ObjectKindInfo* ObjectKind(int kind);

} // namespace tarvo
