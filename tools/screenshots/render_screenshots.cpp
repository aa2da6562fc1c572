// Renders the main window, the first seconds prompt, the About box and the offer of a
// measured level to PNG files, using the program's own code. tools/screenshots.sh runs it on Qt's
// offscreen platform.
//
// Usage: varnolt_screenshots OUTPUT_FOLDER

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <vector>

#include "app/command_dialogs.h"
#include "app/level_offer.h"
#include "app/main_window.h"
#include "app/settings_file.h"
#include "platform/qt/dialog_window_internal.h"
#include "platform/qt/window_system.h"
#include "varnolt/product.h"
#include "wavesplit/level_table.h"

namespace {

// Writes an example settings file into a temporary folder, points the program at it, opens the
// real main window and, once its event loop runs, saves it and three dialogs as PNG files, then
// closes it. Each dialog is grabbed by a polling timer armed just before the call that opens it,
// so the timer can fire while the dialog is open. The level offer is fed levels measured from a
// generated WAV record side held in memory. The exit code is 0 only if every picture was written
// and the levels could be measured. The settings fill the window's remembered files, folder and
// track names.
constexpr char kExampleSettings[] =
    "[Settings]\n"
    "LastWave=/home/ada/recordings/concert-side-a.wav\n"
    "LastFolder=/home/ada/recordings/tracks\n"
    "LastSeconds=\n"
    "[InputFiles]\n"
    "1=/home/ada/recordings/concert-side-a.wav\n"
    "[OutputFolders]\n"
    "1=/home/ada/recordings/tracks\n"
    "[OutputFiles]\n"
    "1=Opening\n"
    "2=Second song\n"
    "3=Encore\n";

// The widget's own rendering is grabbed and written as PNG; each attempt is logged to stderr, and
// the result feeds the run's exit code.
bool Save(QWidget* widget, const QDir& folder, const char* name) {
  const QString path = folder.filePath(QString::fromLatin1(name));
  const bool saved = widget->grab().save(path, "PNG");
  std::fprintf(stderr, "%s %s\n", saved ? "wrote" : "could not write", qPrintable(path));
  return saved;
}

// Grabs the next modal dialog once it is shown, then closes it with Esc's command.
void GrabNextDialog(QWidget* mainWindow, const QDir& folder, const char* name, bool& saved) {
  // The timer lives on the heap because it must outlast this call; it deletes itself once it has
  // found its dialog.
  auto* timer = new QTimer;
  QObject::connect(timer, &QTimer::timeout, [=, &saved] {
    QWidget* dialog = QApplication::activeModalWidget();
    // Keep polling while no modal dialog is up, while the main window is the modal one, or while
    // the dialog is not yet shown.
    if (dialog == nullptr || dialog == mainWindow || !dialog->isVisible()) {
      return;
    }
    timer->stop();
    timer->deleteLater();
    // Save comes first so it runs even after an earlier picture failed, and a failure here still
    // clears saved.
    saved = Save(dialog, folder, name) && saved;
    // Queued, so the dialog is rejected after this timeout handler has returned.
    QMetaObject::invokeMethod(dialog, "reject", Qt::QueuedConnection);
  });
  timer->start(20);
}

// A record side for the level offer: six songs of noise-like music at about -14 dBFS,
// swelling and fading, between gaps of surface noise at about -62 dBFS. 8 kHz mono.
std::vector<std::uint8_t> RecordSide() {
  constexpr int kRate = 8000;
  constexpr double kSongSeconds[] = {185, 240, 150, 205, 170, 230};
  constexpr double kGapSeconds = 4;
  constexpr double kSongPeak = 0.2;
  constexpr double kNoisePeak = 0.0008;
  std::vector<double> samples;
  // A fixed seed gives the same noise, and so the same picture, on every run.
  std::uint32_t seed = 12345;
  const auto noise = [&seed] {
    seed = seed * 1664525U + 1013904223U;
    // The top 24 bits of the seed, divided by 2^24, fall in [0, 1); times 2 minus 1 gives [-1, 1).
    return static_cast<double>(seed >> 8) / static_cast<double>(1U << 24) * 2.0 - 1.0;
  };
  for (const double song : kSongSeconds) {
    const auto frames = static_cast<int>(song * kRate);
    for (int i = 0; i < frames; ++i) {
      const double t = static_cast<double>(i) / frames;
      // The swell stays between 0.1 and 1.0, since the product of the two sines lies in [-1, 1].
      const double swell = 0.55 + 0.45 * std::sin(t * 9.0 + song) * std::sin(t * 3.1);
      // Ramps up over the first 1/40 of a song and down over its last 1/25; for the 185 s song
      // that is about 4.6 s in and 7.4 s out.
      const double fade = std::min(1.0, std::min(t * 40.0, (1.0 - t) * 25.0));
      samples.push_back(kSongPeak * swell * fade * noise() + kNoisePeak * noise());
    }
    for (int i = 0; i < static_cast<int>(kGapSeconds * kRate); ++i) {
      samples.push_back(kNoisePeak * noise());
    }
  }
  // Two bytes per 16-bit sample: 1204 s at 8000 frames gives 19,264,000 bytes, well within 32
  // bits.
  const auto dataBytes = static_cast<std::uint32_t>(samples.size() * 2);
  std::vector<std::uint8_t> bytes;
  // Writes the low size bytes of value, least significant first, as WAV requires.
  const auto put = [&bytes](std::uint32_t value, int size) {
    for (int i = 0; i < size; ++i) {
      bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
  };
  const auto tag = [&bytes](const char* text) { bytes.insert(bytes.end(), text, text + 4); };
  tag("RIFF");
  // The RIFF size counts everything after this field: 4 bytes of "WAVE", 24 of the fmt chunk, 8 of
  // the data header, then the samples.
  put(36 + dataBytes, 4);
  tag("WAVE");
  tag("fmt ");
  // A 16-byte PCM fmt chunk: format 1, one channel, the rate, bytes per second at 2 per frame, a
  // 2-byte block, 16 bits per sample.
  put(16, 4);
  put(1, 2);
  put(1, 2);
  put(kRate, 4);
  put(kRate * 2, 4);
  put(2, 2);
  put(16, 2);
  tag("data");
  put(dataBytes, 4);
  for (const double sample : samples) {
    // Going through int16 keeps the two's-complement bits of negative samples; the peak of about
    // 0.2 never clips.
    put(static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(sample * 32767))), 2);
  }
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  // Exit code 2 for wrong usage, apart from 1 for a failed picture.
  if (argc != 2) {
    std::fputs("usage: varnolt_screenshots OUTPUT_FOLDER\n", stderr);
    return 2;
  }
  const varnolt::platform::WindowSystem windowSystem(argc, argv);
  const QDir folder(QString::fromLocal8Bit(argv[1]));
  // The temporary folder and its settings file are removed when main returns.
  QTemporaryDir settingsFolder;
  const std::string settings = settingsFolder.filePath(QStringLiteral("Varnolt.ini")).toStdString();
  std::ofstream(settings, std::ios::binary) << kExampleSettings;
  // Set before the main window is built.
  varnolt::app::UseSettingsFile(settings);

  bool saved = true;
  varnolt::app::MainWindow mainWindow;
  const varnolt::platform::WindowHandle window = mainWindow.Window();
  // Deferred by 100 ms into the event loop started by Exec, so the main window is shown before it
  // is grabbed.
  QTimer::singleShot(100, [&] {
    saved = Save(window, folder, "main-window.png") && saved;
    GrabNextDialog(window, folder, "seconds-prompt.png", saved);
    varnolt::app::ShowInputBox(window, varnolt::app::kSilencePrompt, varnolt::kProductName, "3", 2);
    GrabNextDialog(window, folder, "about-box.png", saved);
    varnolt::app::ShowAboutBox(window, varnolt::kProductName, varnolt::kVersionText,
                               varnolt::app::kDescription, varnolt::app::kOwnershipNotice, "#100");
    const std::vector<std::uint8_t> side = RecordSide();
    varnolt::wavesplit::MemoryByteSource source(side);
    const auto measured = varnolt::wavesplit::MeasureLevels(source, 3);
    // Without a level table there is no offer to show, and the run reports failure.
    if (measured.Table) {
      GrabNextDialog(window, folder, "level-offer.png", saved);
      varnolt::app::ShowLevelOffer(
          window,
          "No digital silence was found: a track ends at 1024 zero bytes in a row, and this "
          "recording has no such run.",
          *measured.Table, varnolt::wavesplit::ChooseLevel(*measured.Table), 30);
    } else {
      saved = false;
    }
    // Closing the main window lets Exec return, ending the run.
    varnolt::platform::CloseDialog(window, 0);
  });
  mainWindow.Exec();
  return saved ? 0 : 1;
}
