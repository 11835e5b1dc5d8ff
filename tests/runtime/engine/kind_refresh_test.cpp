// The runtime's refresh table and protocol's kind table are keyed by the same kind bytes.
#include "runtime/engine/kind_refresh.h"

#include "protocol/object_kinds.h"

#include <gtest/gtest.h>

namespace tarvo {
namespace {

TEST(KindRefreshTest, CoversEveryKindTheLayoutsCover)
{
    for (int kind = -1; kind <= 256; ++kind) {
        SCOPED_TRACE(kind);
        const KindRefresh* refresh = KindRefreshOf(kind);
        EXPECT_EQ(refresh != nullptr, ObjectKind(kind) != nullptr);
        if (refresh) {
            EXPECT_EQ(refresh->kind, kind);
        }
    }
}

} // namespace
} // namespace tarvo
