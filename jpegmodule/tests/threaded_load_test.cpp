// Pictures decoded from memory on several threads at once, as the import's look-ahead
// decodes them: each thread gets exactly what a lone decoding gets, the handle table
// stays whole while another thread uses it, no progress hook is called from any of them
// (the program's hook belongs to its GUI thread), a picture stored turned comes out
// upright on each, a damaged file fails on every thread alike, and a set stop flag gives
// nothing and leaves nothing behind. Run it under the
// sanitizers (and ThreadSanitizer by hand) to see the races it would otherwise hide.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "jpeg_test_util.h"
#include "jpegmodule/codec.h"
#include "jpegmodule/memory_save.h"
#include "jpegmodule/scaled_load.h"
#include "platform/testsupport/testsupport.h"

using namespace jt;

namespace {

bool same(const Raster& a, const Raster& b) {
  return a.width == b.width && a.height == b.height && a.bits == b.bits && a.rows == b.rows;
}

// The header read, then the picture decoded, as the look-ahead reads a file's bytes.
QmHandle readScaled(const std::vector<uint8_t>& f, unsigned d, const std::atomic<bool>* stop = nullptr) {
  qm6jpeg::Header header;
  return qm6jpeg::readBlockHeader(f.data(), f.size(), header) ? qm6jpeg::readBlockScaled(f.data(), f.size(), header, d, stop)
                                                             : 0;
}

}  // namespace

TEST(JpegThreadedLoad, ThreadsDecodeAsALoneDecodingDoes) {
  struct Kind {
    int w, h, channels, progressive, sampling;
  } kinds[] = {{640, 480, 3, 0, 0}, {333, 251, 3, 1, 1}, {101, 77, 1, 0, 0}};
  std::vector<std::vector<uint8_t>> files;
  for (const Kind& k : kinds) {
    QmHandle dib = makeDib(makePicture(k.w, k.h, k.channels, 5));
    files.emplace_back();
    ASSERT_TRUE(qm6jpeg::writeDibMemory(dib, k.progressive, 90, k.sampling, nullptr, files.back()));
    QmGlobalFree(dib);
  }
  // A camera picture stored turned: each thread turns its reduced picture upright.
  TiffBuilder exif(false);
  exif.chain({exif.addIfd({exif.shortEntry(274, {6})})});
  const std::string first(files[0].begin(), files[0].end());
  const std::string turned = insertAfterSoi(first, exifSegment(exif.build()));
  files.emplace_back(turned.begin(), turned.end());
  // A file whose first component names a quantisation table it lacks: the header reads,
  // and the library's error exit ends the decoding.
  std::vector<uint8_t> damaged = files[0];
  size_t sof = 2;
  while (sof + 11 < damaged.size() && damaged[sof + 1] != 0xC0) sof += 2 + (damaged[sof + 2] << 8 | damaged[sof + 3]);
  ASSERT_LT(sof + 11, damaged.size());
  damaged[sof + 12] = 3;
  const unsigned scales[] = {1, 2, 4, 8};
  std::vector<Raster> expected;
  for (const auto& f : files) {
    for (unsigned d : scales) {
      QmHandle dib = readScaled(f, d);
      expected.push_back(dibRaster(dib));
      ASSERT_GT(expected.back().width, 0);
      QmGlobalFree(dib);
    }
  }
  EXPECT_EQ(expected.back().width, 60) << "the turned picture, reduced by 8";
  EXPECT_EQ(expected.back().height, 80);
  qm6jpeg::Header header;
  ASSERT_TRUE(qm6jpeg::readBlockHeader(damaged.data(), damaged.size(), header));
  ASSERT_EQ(qm6jpeg::readBlockScaled(damaged.data(), damaged.size(), header, 2), 0u);

  RecordingHook hook;
  const uint32_t blocks = QmGlobalCount();
  std::atomic<int> wrong{0};
  std::atomic<bool> never{false};
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([&, t] {
        for (int round = 0; round < 6; ++round) {
          for (size_t k = 0; k < files.size(); ++k) {
            const size_t i = (k + static_cast<size_t>(t)) % files.size();  // not all on the same file
            for (size_t s = 0; s < std::size(scales); ++s) {
              QmHandle dib = readScaled(files[i], scales[s], &never);
              if (!same(dibRaster(dib), expected[i * std::size(scales) + s])) ++wrong;
              QmGlobalFree(dib);
            }
            if (QmHandle bad = readScaled(damaged, 2, &never)) {
              ++wrong;
              QmGlobalFree(bad);
            }
          }
        }
      });
    }
    // Meanwhile this thread works the handle table as the GUI thread does.
    for (int i = 0; i < 20000; ++i) {
      QmHandle h = QmGlobalAlloc(64 + static_cast<size_t>(i % 7));
      static_cast<uint8_t*>(QmGlobalLock(h))[0] = 1;
      QmGlobalUnlock(h);
      QmGlobalFree(h);
    }
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_TRUE(hook.calls.empty()) << hook.calls.size() << " progress calls";
  EXPECT_EQ(hook.opens, 0);
  EXPECT_EQ(QmGlobalCount(), blocks);

  std::atomic<bool> stop{true};
  EXPECT_EQ(readScaled(files[0], 2, &stop), 0u);
  EXPECT_EQ(QmGlobalCount(), blocks) << "a stopped decoding leaves no picture";
}

// A stop set by another thread while a decode is under way ends it at its next question,
// both while it reads a progressive file's scans (before any row comes out) and while it
// gives rows, from memory and from a file: the decode asks its question at every row of
// blocks, far more often than once, and gives nothing once the answer is yes.
TEST(JpegThreadedLoad, StopFromAnotherThreadEndsTheDecodeUnderWay) {
  const fs::path file = adtest::testDir() / "big.jpg";
  for (int progressive : {0, 1}) {
    SCOPED_TRACE(progressive ? "progressive" : "baseline");
    QmHandle dib = makeDib(makePicture(1600, 1200, 3, 2));
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(qm6jpeg::writeDibMemory(dib, progressive, 90, 0, nullptr, bytes));
    QmGlobalFree(dib);
    writeFile(file, std::string(bytes.begin(), bytes.end()));
    qm6jpeg::Header header;
    ASSERT_TRUE(qm6jpeg::readBlockHeader(bytes.data(), bytes.size(), header));
    int all = 0;
    QmHandle whole = qm6jpeg::readFileScaled(file.string(), header, 2, [&] { return ++all < 0; });
    ASSERT_NE(whole, 0u);
    QmGlobalFree(whole);
    ASSERT_GT(all, 100) << "questions of a whole decode";

    for (bool fromFile : {false, true}) {
      SCOPED_TRACE(fromFile ? "from a file" : "from memory");
      const uint32_t blocks = QmGlobalCount();
      std::atomic<bool> begun{false}, stop{false};
      std::jthread stopper([&] {
        begun.wait(false);
        stop = true;
        stop.notify_one();
      });
      int asked = 0;
      // The first question waits until the other thread has set the stop.
      const qm6jpeg::StopQuestion question = [&] {
        if (++asked == 1) {
          begun = true;
          begun.notify_one();
          stop.wait(false);
        }
        return stop.load();
      };
      bool stopped = false;
      const QmHandle got = fromFile ? qm6jpeg::readFileScaled(file.string(), header, 2, question)
                                    : qm6jpeg::readDib(nullptr, bytes.data(), bytes.size(), 1, &stopped,
                                                      qm6jpeg::kMaxDibBytes, 2, &question);
      EXPECT_EQ(got, 0u);
      EXPECT_EQ(asked, 1) << "the decode went on after the stop";
      EXPECT_EQ(GetErrorStatus(), QM_STATUS_CANCELLED);
      EXPECT_EQ(QmGlobalCount(), blocks) << "a stopped decoding leaves no picture";
    }
  }
}
