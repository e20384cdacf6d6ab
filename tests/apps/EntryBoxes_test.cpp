// The box that ends a start-up, by the main loop's state.

#include <gtest/gtest.h>

#include "EntryBoxes.h"
#include "MMLoop.h"

namespace {

TEST(EntryBoxes, EachStartupStateHasItsBox)
{
    struct Row
    {
        int state;
        bool box;
        const char* text;  // UTF-8
    } const rows[] = {
        {MMLoop::STATE_READY, false, ""},
        {MMLoop::STATE_NOT_FINISHED, false, ""},
        {MMLoop::STATE_NETWORK_ERROR, true, "网络连接出错！"},
        {MMLoop::STATE_GUI_ERROR, true, "初始化用户界面出错！"},
        {MMLoop::STATE_EPIF_ERROR, true, "创建共享内存出错，请先关闭所有调用Drovane接口的程序，再启动！"},
        {3, true, "未知错误！"},
        {-1, true, "未知错误！"},
        {6, true, "未知错误！"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.state);
        BoxText box;
        ASSERT_EQ(StartupStateBox(row.state, box), row.box);
        if (row.box) {
            EXPECT_EQ(box.title.toStdString(), "出错");
            EXPECT_EQ(box.text.toStdString(), row.text);
        }
    }
}

} // namespace
