#include "ui/mime_types.h"

#include <QApplication>
#include <QMimeType>
#include <QStyle>

namespace tarvik {

namespace {

char lower_ascii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

char upper_ascii(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// The part after the last dot; empty when there is no dot, or only a leading one (".profile" is a
// name, not an extension) or a trailing one.
std::string_view extension_of(std::string_view file_name) {
  const std::size_t dot = file_name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) {
    return {};
  }
  return file_name.substr(dot + 1);
}

}  // namespace

MimeTypes::MimeTypes(QIcon fallback) : fallback_(std::move(fallback)) {
  if (fallback_.isNull()) {
    fallback_ = QApplication::style()->standardIcon(QStyle::SP_FileIcon);
  }
}

MimeTypes::Kind& MimeTypes::kind_of(std::string_view file_name) {
  const std::string_view extension = extension_of(file_name);
  // Keys of the two kinds cannot meet: an extension key starts with '.', a whole-name key with '/',
  // which no name on the volume holds.
  key_.clear();
  if (extension.empty()) {
    key_ += '/';
    key_.append(file_name);
  } else {
    key_ += '.';
    for (const char c : extension) {
      key_ += lower_ascii(c);
    }
  }
  if (const auto found = kinds_.find(key_); found != kinds_.end()) {
    return found->second;
  }

  // The database is asked about a made-up name of the key's extension, so what is kept does not
  // depend on which file of that extension happened to come first.
  const QString probe =
      extension.empty() ? QString::fromUtf8(file_name) : "a" + QString::fromUtf8(key_);
  const QMimeType mime = database_.mimeTypeForFile(probe, QMimeDatabase::MatchExtension);
  Kind kind;
  if (mime.isValid() && !mime.isDefault() && !mime.comment().isEmpty()) {
    kind.name = mime.comment().toStdString();
    kind.icon_name = mime.iconName();
    kind.generic_icon_name = mime.genericIconName();
  } else if (extension.empty()) {
    kind.name = "File";
  } else {
    for (const char c : extension) {
      kind.name += upper_ascii(c);
    }
    kind.name += " File";
  }
  return kinds_.emplace(key_, std::move(kind)).first->second;
}

std::string MimeTypes::type_name(std::string_view file_name) {
  return kind_of(file_name).name;
}

QIcon MimeTypes::icon(std::string_view file_name) {
  Kind& kind = kind_of(file_name);
  if (!kind.icon_known) {
    kind.icon_known = true;
    for (const QString& name : {kind.icon_name, kind.generic_icon_name}) {
      if (!name.isEmpty() && QIcon::hasThemeIcon(name)) {
        kind.icon = QIcon::fromTheme(name);
        break;
      }
    }
    if (kind.icon.isNull()) {
      kind.icon = fallback_;
    }
  }
  return kind.icon;
}

}  // namespace tarvik
