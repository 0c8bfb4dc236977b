#include "themes/theme.h"

namespace lumatap::themes {

// clang-format off
const std::array<Theme, 8> BUILTIN{{
    {QStringLiteral("spectral"),  QStringLiteral("光谱"), 195,  80, 0.82, 1.0},
    {QStringLiteral("fire"),      QStringLiteral("火焰"),   5,  50, 0.82, 1.15},
    {QStringLiteral("aurora"),    QStringLiteral("极光"), 125, 155, 0.82, 1.0},
    {QStringLiteral("ocean"),     QStringLiteral("深海"), 188,  42, 0.82, 1.0},
    {QStringLiteral("sakura"),    QStringLiteral("樱花"), 305,  38, 0.82, 1.0},
    {QStringLiteral("matrix"),    QStringLiteral("矩阵"), 112,  14, 0.95, 1.4},
    {QStringLiteral("moonlight"), QStringLiteral("月光"), 218,  22, 0.08, 0.6},
    {QStringLiteral("neon"),      QStringLiteral("霓虹"),   0, 295, 1.0,  1.4},
}};
// clang-format on

} // namespace lumatap::themes
