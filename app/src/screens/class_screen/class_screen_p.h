#pragma once
// Texts of the classes views that tests check against the server's codes.

#include <QString>

#include <exception>

namespace lumo::detail {

// The notice for a refused join, by the error's code.
QString joinErrorText(std::exception_ptr error);
// The small tag in front of a class test, by its `type`.
QString testTypeTag(const QString& type);
// The line under a class: "GV: " + teacher, and " · đã đóng" when closed.
QString classSubtitle(const QString& teacher, bool archived);

} // namespace lumo::detail
