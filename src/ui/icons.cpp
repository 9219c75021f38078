#include "ui/icons.h"

#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <span>

// Q_INIT_RESOURCE declares the generated function where it is used, so it must be used outside any
// namespace to find the one rcc wrote.
static void register_compiled_resources() {
  Q_INIT_RESOURCE(resources);
}

namespace tarvik {

namespace {

// Sizes each picture is rendered at: menus and trees (16, 20, 24), buttons (24, 32), toolbars (32,
// 40, 48), and their doubles for dense screens. QIcon scales the nearest larger one for any other.
constexpr int kIconSizes[] = {16, 20, 24, 32, 40, 48, 64, 96};
constexpr int kAppIconSizes[] = {16, 24, 32, 48, 64, 128, 256};
// The banner is drawn at its own size; the factors give it and its double.
constexpr int kPictureScales[] = {1, 2};

struct Cache {
  QHash<QString, QIcon> icons;
  QSize background_size;
  QPixmap background;
};

Cache*& cache_slot() {
  static Cache* cache = nullptr;
  return cache;
}

// Pixmaps must go before the application does, so the cache is dropped when it ends rather than at
// program exit.
void drop_cache() {
  delete cache_slot();
  cache_slot() = nullptr;
}

Cache* cache() {
  if (cache_slot() == nullptr) {
    cache_slot() = new Cache;
    qAddPostRoutine(drop_cache);
  }
  return cache_slot();
}

bool have_gui() {
  return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
}

QString resource_path(const char* file) {
  return QStringLiteral(":/tarvik/") + QLatin1String(file);
}

QPixmap render(QSvgRenderer& renderer, const QSize& size) {
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
  painter.end();
  return QPixmap::fromImage(std::move(image));
}

// The picture in `file`, rendered at `base` scaled by each factor, as one icon.
QIcon load(const char* file, std::span<const int> sizes, QSize base = QSize(1, 1)) {
  init_resources();
  if (!have_gui()) {
    return {};
  }
  const QString path = resource_path(file);
  QIcon& icon = cache()->icons[path];
  if (!icon.isNull()) {
    return icon;
  }
  QSvgRenderer renderer(path);
  if (!renderer.isValid()) {
    qWarning("tarvik: picture %s is missing or unreadable", qPrintable(path));
    return {};
  }
  for (int size : sizes) {
    icon.addPixmap(render(renderer, base * size));
  }
  return icon;
}

QIcon load_icon(const char* file) {
  return load(file, kIconSizes);
}

}  // namespace

void init_resources() {
  static const bool registered = [] {
    register_compiled_resources();
    return true;
  }();
  (void)registered;
}

QIcon app_icon() {
  return load("app.svg", kAppIconSizes);
}

QIcon computer_icon() {
  return load_icon("computer.svg");
}
QIcon disk_icon() {
  return load_icon("disk.svg");
}
QIcon volume_icon() {
  return load_icon("volume.svg");
}
QIcon volume_search_icon() {
  return load_icon("volume_search.svg");
}
QIcon folder_icon() {
  return load_icon("folder.svg");
}
QIcon open_folder_icon() {
  return load_icon("folder_open.svg");
}
QIcon file_icon() {
  return load_icon("file.svg");
}

QIcon next_icon() {
  return load_icon("next.svg");
}
QIcon back_icon() {
  return load_icon("back.svg");
}
QIcon stop_icon() {
  return load_icon("stop.svg");
}
QIcon help_mark_icon() {
  return load_icon("help_mark.svg");
}

QIcon tool_icon(ToolIcon which) {
  switch (which) {
    case ToolIcon::RecoverSelected:
      return load_icon("tool_recover_selected.svg");
    case ToolIcon::RecoverAll:
      return load_icon("tool_recover_all.svg");
    case ToolIcon::SaveSnapshot:
      return load_icon("tool_save_snapshot.svg");
    case ToolIcon::LoadSnapshot:
      return load_icon("tool_load_snapshot.svg");
    case ToolIcon::FindFiles:
      return load_icon("tool_find_files.svg");
    case ToolIcon::DriveInformation:
      return load_icon("tool_drive_information.svg");
    case ToolIcon::LiveUpdate:
      return load_icon("tool_live_update.svg");
    case ToolIcon::Settings:
      return load_icon("settings.svg");
    case ToolIcon::FileFilters:
      return load_icon("file_filters.svg");
    case ToolIcon::HelpContents:
      return load_icon("help_contents.svg");
    case ToolIcon::Exit:
      return load_icon("exit.svg");
    case ToolIcon::About:
      return load_icon("about.svg");
  }
  return {};
}

QIcon home_page_picture() {
  return load("home_page.svg", kPictureScales, kHomePagePictureSize);
}

QPixmap background_picture(const QSize& size) {
  init_resources();
  if (size.isEmpty() || !have_gui()) {
    return {};
  }
  Cache* c = cache();
  if (c->background_size != size || c->background.isNull()) {
    QSvgRenderer renderer(resource_path("background.svg"));
    if (!renderer.isValid()) {
      qWarning("tarvik: the background picture is missing or unreadable");
      return {};
    }
    c->background = render(renderer, size);
    c->background_size = size;
  }
  return c->background;
}

}  // namespace tarvik
