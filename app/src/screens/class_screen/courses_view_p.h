#pragma once
// What a course card says, for tests.

#include <QJsonObject>
#include <QString>

namespace lumo::detail {

// "Cơ bản", "Trung cấp", "Nâng cao", or the level itself.
QString levelLabel(const QString& level);
// The small line of a course card: rating, lesson count, level, duration.
QString courseMeta(const QJsonObject& course);

} // namespace lumo::detail
