#include "panel/options.h"

#include <cmath>

namespace lumatap::panel {

const std::array<Option, 2> POSITIONS{{
    {"top", QStringLiteral("屏幕顶部")},
    {"bottom", QStringLiteral("屏幕底部")},
}};

const std::array<Option, 15> SOUNDS{{
    {"off", QStringLiteral("关闭")},
    {"click", QStringLiteral("清脆")},
    {"mechanical", QStringLiteral("机械")},
    {"scale", QStringLiteral("音阶")},
    {"bubble", QStringLiteral("气泡")},
    {"wood", QStringLiteral("木鱼")},
    {"marble", QStringLiteral("弹珠")},
    {"spring", QStringLiteral("弹簧")},
    {"firefly", QStringLiteral("萤火")},
    {"sparkle", QStringLiteral("闪光")},
    {"poyo", QStringLiteral("软糖")},
    {"crit", QStringLiteral("暴击")},
    {"loot", QStringLiteral("拾取")},
    {"bell", QStringLiteral("铃铛")},
    {"chirp", QStringLiteral("啾啾")},
}};

QString readOut(double value) {
    const double percent = std::floor(value * 100 + 0.5);
    // Whole numbers print without a fraction; -0 prints as 0.
    if (std::fabs(percent) < 1e15) {
        return QString::number(static_cast<qint64>(percent)) + u'%';
    }
    return QString::number(percent) + u'%';
}

} // namespace lumatap::panel
