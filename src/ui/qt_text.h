#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace tarvik {

// Texts from the engine and names from a volume are bytes, mostly UTF-8; the window shows them
// as such. The engine's line breaks are CR LF; a label wants LF alone.
inline QString to_qstring(std::string_view text) {
  QString result = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  result.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return result;
}

inline std::string to_std_string(const QString& text) {
  return text.toUtf8().toStdString();
}

}  // namespace tarvik
