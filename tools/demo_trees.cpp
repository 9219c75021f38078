/*
 * Writes the contents of the two demo volumes into folders through TreeBuilder. write_ext2_tree
 * and write_ext3_tree each start a builder at a root with its own first file time. Each then calls
 * a fixed series of add_* helpers that place files, folders and a symlink by relative path, and
 * calls finish last. Pictures come from PixelFunction lambdas passed to make_bmp or make_png with
 * a width and height. The CSV tables are drawn from Sequence with fixed seeds, and the other files
 * are literal text, PDFs and WAV tones.
 */
#include "demo_trees.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "file_formats.h"
#include "tree_builder.h"

namespace tarvik::demo {

namespace {

// 2023-03-06 09:12 UTC and 2024-01-08 08:30 UTC: where each volume's file times begin.
constexpr std::int64_t kExt2FirstTime = 1678093920;
constexpr std::int64_t kExt3FirstTime = 1704702600;

// A fixed-seed generator, so the generated logs and tables are the same on every machine.
class Sequence {
 public:
  // Any seed is accepted, and the same seed replays the same numbers.
  explicit Sequence(std::uint64_t seed) : state_(seed) {}
  std::uint32_t next(std::uint32_t bound) {
    // A 64-bit linear congruential step; unsigned overflow makes it wrap modulo 2^64.
    state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
    // Keeps the top 31 bits, whose period is longest, then reduces into [0, bound). bound must not
    // be zero.
    return static_cast<std::uint32_t>(state_ >> 33) % bound;
  }

 private:
  std::uint64_t state_;
};

std::uint8_t channel(double value) {
  // Clamps before converting, so out-of-range mixes stop at 0 or 255 instead of wrapping;
  // fractions are truncated.
  return static_cast<std::uint8_t>(std::clamp(value, 0.0, 255.0));
}

Rgb mix(Rgb a, Rgb b, double t) {
  // A linear blend per channel: t = 0 gives a, t = 1 gives b, and t = 0.5 between 0 and 255 gives
  // 127.5, truncated to 127.
  return {channel(a.r + (b.r - a.r) * t), channel(a.g + (b.g - a.g) * t),
          channel(a.b + (b.b - a.b) * t)};
}

// Pictures --------------------------------------------------------------------------------------

PixelFunction sunset(int width, int height) {
  return [=](int x, int y) {
    // The horizon lies at 62% of the height, row 74.4 on a 120-row picture.
    const double horizon = height * 0.62;
    const double dx = x - width * 0.5;
    // dy counts from a point 8% of the height above the horizon, the centre of the sun; for 120
    // rows that is row 64.8.
    const double dy = y - horizon + height * 0.08;
    if (y < horizon) {
      // The sun is a disc of radius sqrt(0.02) × height, about 17 pixels at 120 rows.
      if (dx * dx + dy * dy < height * height * 0.02) {
        return Rgb{255, 214, 90};
      }
      // The sky shades from the top colour at row 0 to the horizon colour.
      return mix({38, 40, 110}, {250, 140, 60}, y / horizon);
    }
    // The glint is a column reaching 8% of the width either side of centre, lit on alternate
    // three-row bands; y / 3 is integer division.
    const bool glint = std::abs(dx) < width * 0.08 && (y / 3) % 2 == 0;
    // Off the glint, the water darkens with depth below the horizon.
    return glint ? Rgb{240, 160, 80} : mix({60, 50, 90}, {20, 30, 60}, (y - horizon) / height);
  };
}

PixelFunction panorama(int width, int height) {
  return [=](int x, int y) {
    const double u = 10.0 * x / width;  // the same mountains at any width
    // The two sines keep the ridge between 27% and 57% of the height. It therefore always stays
    // above the shore at 78%, and the divisors below stay positive.
    const double ridge = height * (0.42 + 0.10 * std::sin(u) + 0.05 * std::sin(u * 3.9));
    const double shore = height * 0.78;
    if (y < ridge) {
      return mix({120, 170, 230}, {215, 235, 250}, y / ridge);
    }
    // Snow appears only where the ridge rises above 40% of the height, in a band 3% of the height
    // deep.
    if (y < ridge + height * 0.03 && ridge < height * 0.40) {
      return Rgb{245, 245, 250};  // snow on the higher peaks
    }
    if (y < shore) {
      // The ground shades from the ridge down to the shore.
      return mix({90, 100, 110}, {50, 110, 60}, (y - ridge) / (shore - ridge));
    }
    // The water shades from the shore to the bottom row.
    return mix({40, 90, 140}, {20, 50, 90}, (y - shore) / (height - shore));
  };
}

PixelFunction beach(int width, int height) {
  return [=](int x, int y) {
    // The wave line wobbles 2% of the height around 55%.
    const double wave = height * (0.55 + 0.02 * std::sin(40.0 * x / width));
    if (y < height * 0.4) {
      return mix({90, 160, 230}, {180, 220, 250}, y / (height * 0.4));
    }
    if (y < wave) {
      return Rgb{30, 120, 170};
    }
    // Two rows of white foam just under the wave line, then sand.
    return y < wave + 2 ? Rgb{250, 250, 250} : Rgb{235, 210, 160};
  };
}

PixelFunction harbour(int width, int height) {
  return [=](int x, int y) {
    // Hulls fill one 16-pixel column in every three, between 55% and 65% of the height.
    const bool hull = y > height * 0.55 && y < height * 0.65 && (x / 16) % 3 == 1;
    // x % 48 - 24 is an integer, so the test holds only where x % 48 == 24: a one-pixel mast every
    // 48 columns.
    const bool mast = std::abs(x % 48 - 24) < 1 && y > height * 0.25 && y <= height * 0.55;
    if (hull || mast) {
      return Rgb{150, 40, 30};
    }
    // Sky down to 60% of the height; below that, the water darkens from left to right.
    return y < height * 0.6 ? Rgb{200, 215, 230}
                            : mix({40, 80, 120}, {20, 40, 70}, 1.0 * x / width);
  };
}

PixelFunction logo(int size) {
  return [=](int x, int y) {
    // The half-pixel shift measures from pixel centres, so an even size gives a symmetric circle.
    const double dx = x - size / 2.0 + 0.5;
    const double dy = y - size / 2.0 + 0.5;
    // r is the distance from the centre as a fraction of the radius, 1 at the edge.
    const double r = std::sqrt(dx * dx + dy * dy) / (size / 2.0);
    if (r > 1.0) {
      return Rgb{255, 255, 255};
    }
    // An outer ring from 0.8 to 1, plus a diagonal bar from top left to bottom right where dx and
    // dy are close.
    if (r > 0.8 || std::abs(dx - dy) < size * 0.06) {
      return Rgb{20, 90, 160};
    }
    return Rgb{230, 240, 250};
  };
}

PixelFunction banner(int width) {
  return [=](int x, int y) {
    // Three-pixel stripes repeat every 24 steps along x + y, so they run diagonally.
    const bool stripe = (x + y) % 24 < 3;
    return stripe ? Rgb{255, 255, 255} : mix({180, 40, 90}, {250, 160, 40}, 1.0 * x / width);
  };
}

PixelFunction checkers(int cell) {
  return [=](int x, int y) {
    // Cells of cell pixels alternate by the parity of column plus row; 16 pixels with cell 4 give
    // a 4 × 4 board.
    return ((x / cell + y / cell) % 2 == 0) ? Rgb{30, 30, 30} : Rgb{240, 200, 40};
  };
}

// A grey-on-white page of "text" lines, as a scanner would give.
PixelFunction scanned_page(int width, int height) {
  return [=](int x, int y) {
    // Each text line is 12 rows tall and inked only in its top five rows.
    const int line = y / 12;
    const int margin = width / 10;
    const int length = width - 2 * margin - (line * 37) % (width / 3);
    // Skips the first two and last two lines, and leaves a gap every sixth 7-pixel column, shifted
    // per line, like spaces between words.
    const bool ink = y % 12 < 5 && line > 1 && line < height / 12 - 2 && x > margin &&
                     x < margin + length && (x / 7 + line) % 6 != 0;
    return ink ? Rgb{70, 70, 75} : Rgb{248, 246, 240};
  };
}

// Text and tables -------------------------------------------------------------------------------

std::string budget_csv() {
  const std::vector<std::string> months{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // The seed is fixed, so every run builds the same figures.
  Sequence random(2023);
  std::string csv = "month,rent,groceries,transport,utilities,savings\n";
  for (const auto& month : months) {
    // Rent is fixed. Each other column adds a draw to a base, so groceries fall in 280 to 369 and
    // savings in 200 to 349.
    csv += month + ",950," + std::to_string(280 + random.next(90)) + "," +
           std::to_string(60 + random.next(40)) + "," + std::to_string(110 + random.next(50)) +
           "," + std::to_string(200 + random.next(150)) + "\n";
  }
  return csv;
}

std::string expenses_csv() {
  return "date,item,amount_eur,paid_by\n"
         "2023-07-14,Ferry tickets,86.00,Anna\n"
         "2023-07-14,Lunch at the harbour,42.50,Ben\n"
         "2023-07-15,Museum entry,24.00,Anna\n"
         "2023-07-15,Bike rental,30.00,Ben\n"
         "2023-07-16,Groceries,57.35,Anna\n"
         "2023-07-17,Boat trip,120.00,Ben\n"
         "2023-07-18,Dinner,95.80,Anna\n";
}

// A server's request log, large enough to need indirect blocks on any block size.
std::string server_log_csv() {
  const std::vector<std::string> hosts{"web-01", "web-02", "api-01", "db-01"};
  const std::vector<std::string> paths{"/",          "/login",         "/api/orders",
                                       "/api/items", "/static/app.js", "/search?q=lamp",
                                       "/basket",    "/help"};
  // 200 appears four times in seven, so most requests succeed.
  const std::vector<std::string> statuses{"200", "200", "200", "200", "304", "404", "500"};
  Sequence random(42);
  std::string csv = "timestamp,host,method,path,status,latency_ms,bytes\n";
  std::int64_t seconds = 0;
  // 22000 rows, each 1 to 240 seconds after the one before.
  for (int i = 0; i < 22000; ++i) {
    seconds += 1 + random.next(240);
    // A stamp is 20 characters plus the NUL, inside the 32 bytes.
    char stamp[32];
    // Month and day come from the running second count, using 30-day months and a day of 1 to 28,
    // so every stamp names a real date. After twelve such months the month wraps back to 1.
    std::snprintf(stamp, sizeof stamp, "2024-%02d-%02dT%02d:%02d:%02dZ",
                  static_cast<int>(1 + seconds / (30 * 86400) % 12),
                  static_cast<int>(1 + seconds / 86400 % 28), static_cast<int>(seconds / 3600 % 24),
                  static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60));
    // About one request in five is a POST. Latency runs from 3 to 402 ms and size from 200 to
    // 60199 bytes.
    csv += std::string(stamp) + "," + hosts[random.next(4)] + "," +
           (random.next(5) == 0 ? "POST," : "GET,") + paths[random.next(8)] + "," +
           statuses[random.next(7)] + "," + std::to_string(3 + random.next(400)) + "," +
           std::to_string(200 + random.next(60000)) + "\n";
  }
  return csv;
}

std::string svg_badge() {
  // A fixed SVG badge, written as text with no generation step.
  return R"(<?xml version="1.0" encoding="UTF-8"?>
<svg xmlns="http://www.w3.org/2000/svg" width="120" height="120" viewBox="0 0 120 120">
  <circle cx="60" cy="60" r="54" fill="#145aa0"/>
  <circle cx="60" cy="60" r="42" fill="#e6f0fa"/>
  <path d="M38 62 l14 14 l30 -32" stroke="#145aa0" stroke-width="9" fill="none"
        stroke-linecap="round" stroke-linejoin="round"/>
</svg>
)";
}

std::string svg_route() {
  return R"(<?xml version="1.0" encoding="UTF-8"?>
<svg xmlns="http://www.w3.org/2000/svg" width="300" height="200" viewBox="0 0 300 200">
  <rect width="300" height="200" fill="#cfe8f7"/>
  <path d="M0 140 Q60 110 120 150 T300 130 V200 H0 Z" fill="#f2dfb0"/>
  <polyline points="30,160 90,120 160,135 230,80 270,60" fill="none" stroke="#c0392b"
            stroke-width="3" stroke-dasharray="8 5"/>
  <text x="200" y="50" font-family="sans-serif" font-size="14">Island</text>
</svg>
)";
}

std::string svg_site_logo() {
  return R"(<?xml version="1.0" encoding="UTF-8"?>
<svg xmlns="http://www.w3.org/2000/svg" width="200" height="60" viewBox="0 0 200 60">
  <rect x="2" y="2" width="56" height="56" rx="10" fill="#b4285a"/>
  <text x="30" y="41" font-family="serif" font-size="32" fill="#fff"
        text-anchor="middle">L</text>
  <text x="70" y="40" font-family="sans-serif" font-size="24" fill="#333">Lamplight</text>
</svg>
)";
}

// The ext2 volume --------------------------------------------------------------------------------

void add_ext2_root_files(TreeBuilder& tree) {
  tree.file("README.md", R"(# Demo disk

This disk holds two Linux volumes made for trying out file recovery:

* **demo** (ext2) — documents, pictures, music and a few small programs.
* **demo-ext3** (ext3) — a small web site, backups, scans and recordings.

One folder on the ext2 volume was deleted after the disk was made.
An extensive scan finds it again.
)");
  tree.file("notes.txt",
            "Things to do\n"
            "- renew the passport before October\n"
            "- call the plumber about the kitchen tap\n"
            "- back up the laptop (again)\n"
            "- return the two library books by Friday\n");
  // Non-ASCII file names and contents, to exercise name decoding.
  tree.file("Café menu.txt",
            "Café du Coin — menu of the day\n\n"
            "Crème brûlée ........ 6,50 €\n"
            "Croque-monsieur ..... 8,90 €\n"
            "Salade niçoise ..... 11,00 €\n"
            "Café au lait ........ 3,20 €\n");
  tree.file("日本語.txt",
            "日本語のテキストファイルです。\n"
            "今日はいい天気ですね。\n"
            "東京、大阪、京都、札幌\n");
  // A zero-length file and a folder with no entries.
  tree.file("empty.txt", "");
  tree.folder("Empty folder");
}

void add_ext2_documents(TreeBuilder& tree) {
  tree.file("Documents/report-2023.md", R"(# Annual report 2023

## Summary

Sales grew by 12 % over the year, mostly in the second half.
The new shop opened in May and broke even in September.

| Quarter | Revenue (k€) | Costs (k€) |
|---------|--------------|------------|
| Q1      | 118          | 104        |
| Q2      | 131          | 112        |
| Q3      | 149          | 117        |
| Q4      | 163          | 121        |

## Next year

1. Open the online shop.
2. Hire two more people for the warehouse.
)");
  // Generated from the seeded Sequence, unlike the literal files around it.
  tree.file("Documents/budget.csv", budget_csv());
  tree.file("Documents/contacts.json", R"({
  "contacts": [
    {"name": "Anna Lindqvist", "email": "anna@example.org", "phone": "+46 70 123 45 67"},
    {"name": "Ben Okafor", "email": "ben.okafor@example.com", "phone": "+44 20 7946 0018"},
    {"name": "Chloé Marchand", "email": "chloe@example.fr", "phone": "+33 1 23 45 67 89"},
    {"name": "Dmitri Volkov", "email": "d.volkov@example.net", "phone": null}
  ],
  "updated": "2023-06-02"
}
)");
  tree.file("Documents/letter.html", R"(<!DOCTYPE html>
<html lang="en">
<head>
  <meta charset="utf-8">
  <title>Letter to the landlord</title>
</head>
<body>
  <p>Dear Mr Harper,</p>
  <p>The heating in the flat has not worked since <strong>Monday 6 March</strong>.
     Could you please send someone to look at it this week?</p>
  <p>Kind regards,<br>Anna Lindqvist</p>
</body>
</html>
)");
  // make_pdf takes a title and a list of page lines.
  tree.file(
      "Documents/invoice-2023-117.pdf",
      make_pdf("Invoice 2023-117",
               {"Lindqvist Design, Storgatan 4, Uppsala", "Bill to: Harbour Books Ltd", "",
                "Logo design ............ EUR 900.00", "Business cards (500) ... EUR 120.00",
                "Total .................. EUR 1020.00", "", "Payment within 30 days. Thank you!"}));
  tree.file("Documents/meeting notes.txt",
            "Meeting 2023-04-12\n"
            "Present: Anna, Ben, Chloé\n\n"
            "1. Shop opening moved to 15 May.\n"
            "2. Ben orders the shelves.\n"
            "3. Next meeting on Thursday.\n");
}

void add_ext2_unicode(TreeBuilder& tree) {
  // Accented, Greek, Cyrillic and emoji names, one file each, inside a folder whose own name is
  // accented.
  tree.file("Documents/Ünïcödé/Straße.txt", "Die Straße ist schön und grün.\nÄpfel, Öl, Übung.\n");
  tree.file("Documents/Ünïcödé/Ελληνικά.txt", "Καλημέρα κόσμε!\nΑθήνα, Θεσσαλονίκη.\n");
  tree.file("Documents/Ünïcödé/Русский.txt", "Привет, мир!\nМосква — столица России.\n");
  tree.file("Documents/Ünïcödé/emoji 🎉.txt", "Party time 🎉🎂🥳\n");
}

void add_ext2_pictures(TreeBuilder& tree) {
  // The same width and height go to make_bmp and to the pixel function, so the drawing fills the
  // frame.
  tree.file("Pictures/sunset.bmp", make_bmp(160, 120, sunset(160, 120)));
  tree.file("Pictures/logo.png", make_png(64, 64, logo(64)));
  tree.file("Pictures/badge.svg", svg_badge());
  // Over 1 MiB, so the file needs double-indirect blocks with 1 KiB blocks.
  tree.file("Pictures/panorama.bmp", make_bmp(800, 480, panorama(800, 480)));
  // The same sunset drawn at 40 × 30, in a nested folder.
  tree.file("Pictures/thumbnails/sunset-small.png", make_png(40, 30, sunset(40, 30)));
}

void add_holiday_folder(TreeBuilder& tree) {
  // Every file from this helper lives under kDeletedFolder, including the nested Day trips folder.
  const std::string folder = std::string(kDeletedFolder) + "/";
  // Past the twelve direct blocks, so recovering it needs the single-indirect block too.
  tree.file(folder + "beach.bmp", make_bmp(120, 90, beach(120, 90)));
  tree.file(folder + "harbour.png", make_png(96, 64, harbour(96, 64)));
  tree.file(folder + "itinerary.txt",
            "Holiday 2023 — island trip\n\n"
            "Fri 14 July   ferry at 09:40, check in at Pension Möwe\n"
            "Sat 15 July   museum, bike ride to the lighthouse\n"
            "Sun 16 July   beach day\n"
            "Mon 17 July   boat trip round the island\n"
            "Tue 18 July   ferry home at 17:15\n");
  tree.file(folder + "expenses.csv", expenses_csv());
  tree.file(folder + "route.svg", svg_route());
  tree.file(folder + "Day trips/ferry-times.txt",
            "Ferry timetable (summer)\n"
            "Mainland -> Island: 07:10 09:40 12:15 15:30 18:45\n"
            "Island -> Mainland: 08:20 10:55 14:00 17:15 20:00\n");
  tree.file(folder + "Day trips/museum-ticket.pdf",
            make_pdf("Island Museum - Entry ticket", {"Date: 15 July 2023", "Adults: 2",
                                                      "Price: EUR 24.00", "Valid for one visit."}));
}

void add_ext2_music(TreeBuilder& tree) {
  // The only audio file on the ext2 volume: a single 440 Hz tone.
  tree.file("Music/tone-440Hz.wav", make_wav(22050, 1, 1.5, {440.0}));
}

void add_ext2_projects(TreeBuilder& tree) {
  // The embedded sources are file contents only; nothing here compiles them.
  tree.file("Projects/hello/hello.c", R"(#include <stdio.h>

int main(int argc, char **argv) {
  const char *name = argc > 1 ? argv[1] : "world";
  printf("Hello, %s!\n", name);
  return 0;
}
)");
  tree.file("Projects/hello/Makefile",
            "CFLAGS = -O2 -Wall\n\nhello: hello.c\n\t$(CC) $(CFLAGS) -o $@ $<\n\n"
            "clean:\n\trm -f hello\n");
  tree.file("Projects/calculator/CMakeLists.txt",
            "cmake_minimum_required(VERSION 3.16)\nproject(calculator CXX)\n\n"
            "add_executable(calculator main.cpp calculator.cpp)\n");
  tree.file("Projects/calculator/calculator.h", R"(#pragma once

#include <string>

// Evaluates "a op b" for op one of + - * /.
double evaluate(const std::string& expression);
)");
  tree.file("Projects/calculator/calculator.cpp", R"(#include "calculator.h"

#include <sstream>
#include <stdexcept>

double evaluate(const std::string& expression) {
  std::istringstream in(expression);
  double a = 0;
  double b = 0;
  char op = 0;
  if (!(in >> a >> op >> b)) {
    throw std::invalid_argument("expected: number op number");
  }
  switch (op) {
    case '+': return a + b;
    case '-': return a - b;
    case '*': return a * b;
    case '/': return a / b;
  }
  throw std::invalid_argument(std::string("unknown operator ") + op);
}
)");
  tree.file("Projects/calculator/main.cpp", R"(#include <iostream>
#include <string>

#include "calculator.h"

int main() {
  std::string line;
  while (std::getline(std::cin, line)) {
    std::cout << evaluate(line) << '\n';
  }
}
)");
  // The third argument, octal 0755, is given only to this file in either tree.
  tree.file("Projects/scripts/backup.sh",
            "#!/bin/sh\n# Copies the home folder to the backup disk.\nset -e\n"
            "rsync -a --delete \"$HOME/\" /media/backup/home/\necho \"backup done\"\n",
            0755);
}

// The ext3 volume --------------------------------------------------------------------------------

void add_ext3_root_files(TreeBuilder& tree) {
  tree.file("README.txt",
            "Lamplight shop server - data volume\n"
            "===================================\n\n"
            "Backups/     nightly database dumps and the request log\n"
            "Website/     the public web site\n"
            "Scans/       scanned paperwork\n"
            "Recordings/  audio for the shop's phone line\n");
  // A dot-file, hidden by its name on Linux.
  tree.file(".hidden-settings", "theme=dark\nlanguage=en\n");
  // The link's target is written later by add_ext3_backups, so in the finished tree it points at
  // an existing file.
  tree.symlink("latest-log.csv", "Backups/server-log-2024.csv");
  tree.folder("Empty folder");
}

void add_ext3_backups(TreeBuilder& tree) {
  // The large request log, which the root symlink points at.
  tree.file("Backups/server-log-2024.csv", server_log_csv());
  tree.file("Backups/settings.json", R"({
  "shop": "Lamplight",
  "currency": "EUR",
  "tax_rate": 0.19,
  "opening_hours": {"mon-fri": "09:00-18:00", "sat": "10:00-14:00", "sun": null},
  "payment_methods": ["card", "cash", "invoice"]
}
)");
  tree.file("Backups/database-dump.sql", R"(-- Lamplight shop database, nightly dump
CREATE TABLE items (id INTEGER PRIMARY KEY, name TEXT NOT NULL, price_cents INTEGER);
INSERT INTO items VALUES (1, 'Desk lamp', 3499);
INSERT INTO items VALUES (2, 'Floor lamp', 8900);
INSERT INTO items VALUES (3, 'LED bulb, warm white', 599);
CREATE TABLE orders (id INTEGER PRIMARY KEY, item_id INTEGER REFERENCES items(id), quantity INTEGER);
INSERT INTO orders VALUES (1001, 1, 2);
INSERT INTO orders VALUES (1002, 3, 10);
)");
}

void add_ext3_website(TreeBuilder& tree) {
  // index.html refers to style.css, app.js and the images folder, all written by this helper, so
  // its links resolve within the tree.
  tree.file("Website/index.html", R"(<!DOCTYPE html>
<html lang="en">
<head>
  <meta charset="utf-8">
  <title>Lamplight — lamps and lighting</title>
  <link rel="stylesheet" href="style.css">
</head>
<body>
  <header><img src="images/logo.svg" alt="Lamplight"></header>
  <img src="images/banner.png" alt="">
  <h1>Light for every room</h1>
  <p>Visit our shop or <a href="about.html">read about us</a>.</p>
  <script src="app.js"></script>
</body>
</html>
)");
  tree.file("Website/about.html", R"(<!DOCTYPE html>
<html lang="en">
<head><meta charset="utf-8"><title>About Lamplight</title></head>
<body>
  <h1>About us</h1>
  <p>A family shop since 1987, selling lamps, bulbs and repairs.</p>
</body>
</html>
)");
  tree.file("Website/style.css",
            "body { font-family: sans-serif; margin: 0 auto; max-width: 48em; }\n"
            "header { padding: 1em; border-bottom: 2px solid #b4285a; }\n"
            "h1 { color: #b4285a; }\n");
  tree.file(
      "Website/app.js",
      "document.addEventListener('DOMContentLoaded', () => {\n"
      "  const year = new Date().getFullYear();\n"
      "  document.body.insertAdjacentHTML('beforeend', `<footer>© ${year} Lamplight</footer>`);\n"
      "});\n");
  // A 240 × 60 banner. The favicon below is a 16-pixel board of 4-pixel cells.
  tree.file("Website/images/banner.png", make_png(240, 60, banner(240)));
  tree.file("Website/images/favicon.bmp", make_bmp(16, 16, checkers(4)));
  tree.file("Website/images/logo.svg", svg_site_logo());
}

void add_ext3_media(TreeBuilder& tree) {
  // Two channels and three tones at once, compared with the ext2 volume's single tone.
  tree.file("Recordings/chord-A-major.wav", make_wav(22050, 2, 2.0, {440.0, 554.37, 659.25}));
  tree.file(
      "Scans/receipt.pdf",
      make_pdf("Receipt 88213", {"Lamplight, Market Street 12", "2024-02-03 11:42", "",
                                 "1 x Desk lamp ........ 34.99", "2 x LED bulb ......... 11.98",
                                 "Total (incl. VAT) .... 46.97", "Paid by card"}));
  tree.file("Scans/contract.pdf",
            make_pdf("Lease agreement",
                     {"Between: City Properties (landlord)", "and: Lamplight (tenant)",
                      "Premises: Market Street 12, ground floor",
                      "Term: 1 April 2024 to 31 March 2029", "Monthly rent: EUR 1,450.00"}));
  // A 170 × 220 scanned page drawn by scanned_page.
  tree.file("Scans/page-1.bmp", make_bmp(170, 220, scanned_page(170, 220)));
}

void add_ext3_source(TreeBuilder& tree) {
  tree.file("Source/geometry/CMakeLists.txt",
            "cmake_minimum_required(VERSION 3.16)\nproject(geometry CXX)\n\n"
            "add_executable(geometry main.cpp shapes.cpp)\n");
  tree.file("Source/geometry/shapes.h", R"(#pragma once

struct Circle {
  double radius;
};

struct Rectangle {
  double width;
  double height;
};

double area(const Circle& c);
double area(const Rectangle& r);
)");
  tree.file("Source/geometry/shapes.cpp", R"(#include "shapes.h"

#include <numbers>

double area(const Circle& c) { return std::numbers::pi * c.radius * c.radius; }
double area(const Rectangle& r) { return r.width * r.height; }
)");
  tree.file("Source/geometry/main.cpp", R"(#include <iostream>

#include "shapes.h"

int main() {
  std::cout << "circle: " << area(Circle{2.0}) << '\n';
  std::cout << "rectangle: " << area(Rectangle{3.0, 4.5}) << '\n';
}
)");
  // Text only; the embedded CRC routine is never built or run here.
  tree.file("Source/checksum/crc.c", R"(#include <stdint.h>
#include <stddef.h>

/* The CRC-32 of IEEE 802.3, bit by bit. */
uint32_t crc32(const unsigned char *data, size_t length) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < length; ++i) {
    crc ^= data[i];
    for (int k = 0; k < 8; ++k) {
      crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
  }
  return ~crc;
}
)");
}

void add_ext3_unicode(TreeBuilder& tree) {
  // Some of these names repeat ones on the ext2 volume, here under a different folder.
  tree.file("Ünïcödé/naïve résumé.md",
            "# Résumé\n\n**Zoë Müller** — naïve art, façades and piñatas.\n");
  tree.file("Ünïcödé/Привет мир.txt", "Привет, мир! Это файл с кириллицей.\n");
  tree.file("Ünïcödé/中文文件.txt", "你好，世界！这是一个中文文件。\n");
  tree.file("Ünïcödé/Café menu.txt", "Menu du café: espresso, cortado, café crème.\n");
}

}  // namespace

void write_ext2_tree(const std::filesystem::path& root) {
  // The ext2 tree starts its file times at kExt2FirstTime; the ext3 tree uses kExt3FirstTime.
  TreeBuilder tree(root, kExt2FirstTime);
  add_ext2_root_files(tree);
  add_ext2_documents(tree);
  add_ext2_unicode(tree);
  add_ext2_pictures(tree);
  add_holiday_folder(tree);
  add_ext2_music(tree);
  add_ext2_projects(tree);
  // Four nested folders, created only through this file's path.
  tree.file("a/b/c/d/deepest.txt", "Four folders down.\n");
  // Called last, after every file and folder has been added.
  tree.finish();
}

void write_ext3_tree(const std::filesystem::path& root) {
  TreeBuilder tree(root, kExt3FirstTime);
  add_ext3_root_files(tree);
  add_ext3_backups(tree);
  add_ext3_website(tree);
  add_ext3_media(tree);
  add_ext3_source(tree);
  add_ext3_unicode(tree);
  // A file four folders deep, whose folders exist only through this path.
  tree.file("Archive/2024/March/Week 12/summary.md",
            "# Week 12\n\nInventory counted; two floor lamps missing from the shelf.\n");
  // Called after every helper, as in the ext2 tree.
  tree.finish();
}

}  // namespace tarvik::demo
