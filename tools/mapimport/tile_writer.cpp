/*
 * Cuts a raster into PNG tiles with several threads and builds a reduced overview from the same
 * pixels in one pass. WriteTiles divides the map into strips one tile high. Workers take the next
 * strip from a shared counter, read it through a source of their own, write its tiles and add its
 * pixels to an OverviewSums. The first failure stops the others at their next strip and is
 * rethrown once the threads have joined.
 */
#include "tools/mapimport/tile_writer.h"

#include <algorithm>
#include <exception>
#include <mutex>
#include <thread>

#include "tools/mapimport/map_folder.h"
#include "tools/mapimport/png_file.h"

namespace trailmark::mapimport {
namespace {

// A strip's pixels are at most this many bytes (whole tiles, at least one): small strips share the work out
// evenly; from a source stored in whole rows, strips as wide as the map up to the larger size.
constexpr std::size_t kStripBytes = std::size_t{4} << 20;
constexpr std::size_t kRowStripBytes = std::size_t{32} << 20;

struct Strip {
  int row = 0;
  int firstColumn = 0;
  int endColumn = 0;
};

// Keeps a reference to the job's layout, so the job must outlive it. Add may run in several
// threads at once; Finish is called once, after the last Add, and moves the result out.
class OverviewSums {
 public:
  OverviewSums(const TileJob& job) : layout_(job.layout) {
    // Rounded up so that neither side of the overview exceeds kOverviewSide. If that were 1000, a
    // map 2500 wide would get (2500 + 999) / 1000 = 3 and an overview 2502 / 3 = 834 wide.
    factor_ = std::max(1, (std::max(job.width, job.height) + kOverviewSide - 1) / kOverviewSide);
    overview_.width = (job.width + factor_ - 1) / factor_;
    overview_.height = (job.height + factor_ - 1) / factor_;
    // The mean of palette indices would be an unrelated colour, so a palette image is summed as
    // RGB or RGBA.
    overview_.channels = layout_.palette.empty() ? layout_.bands : (layout_.HasAlpha() ? 4 : 3);
    sums_.assign(static_cast<std::size_t>(overview_.width) * overview_.height * overview_.channels, 0);
    counts_.assign(static_cast<std::size_t>(overview_.width) * overview_.height, 0);
  }

  // Adds a strip's pixels (x0, y0 and its size in map pixels) to the sums.
  void Add(const uint8_t* pixels, int x0, int y0, int width, int height) {
    const int channels = overview_.channels;
    const int firstX = x0 / factor_;
    const int firstY = y0 / factor_;
    // Counts the cells the strip touches. With a factor of 3, x0 256 and width 256, they run from
    // cell 85 to cell 170, which is 86 columns. Cell 85 also holds pixel 255 of the strip to the
    // left, which is why the totals are added to and not set.
    const int columns = (x0 + width - 1) / factor_ - firstX + 1;
    const int rows = (y0 + height - 1) / factor_ - firstY + 1;
    std::vector<uint64_t> sums(static_cast<std::size_t>(columns) * rows * channels, 0);
    std::vector<uint32_t> counts(static_cast<std::size_t>(columns) * rows, 0);
    const int bands = layout_.bands;
    for (int y = 0; y < height; ++y) {
      const uint8_t* row = pixels + static_cast<std::size_t>(y) * width * bands;
      const std::size_t cellRow = static_cast<std::size_t>((y0 + y) / factor_ - firstY) * columns;
      for (int x = 0; x < width; ++x) {
        const std::size_t cell = cellRow + static_cast<std::size_t>((x0 + x) / factor_ - firstX);
        uint64_t* sum = &sums[cell * channels];
        if (!layout_.palette.empty()) {
          const PaletteEntry& entry = layout_.palette[row[x]];
          sum[0] += entry.red;
          sum[1] += entry.green;
          sum[2] += entry.blue;
          if (channels == 4) sum[3] += entry.alpha;
        } else {
          for (int c = 0; c < bands; ++c) sum[c] += row[static_cast<std::size_t>(x) * bands + c];
        }
        ++counts[cell];
      }
    }
    // The pixels were summed in local arrays, so the lock is held only while whole cells are
    // added.
    std::lock_guard<std::mutex> lock(mutex_);
    for (int r = 0; r < rows; ++r) {
      for (int c = 0; c < columns; ++c) {
        const std::size_t local = static_cast<std::size_t>(r) * columns + c;
        const std::size_t global = static_cast<std::size_t>(firstY + r) * overview_.width + (firstX + c);
        counts_[global] += counts[local];
        for (int k = 0; k < channels; ++k) sums_[global * channels + k] += sums[local * channels + k];
      }
    }
  }

  Overview Finish() {
    overview_.pixels.resize(sums_.size());
    for (std::size_t cell = 0; cell < counts_.size(); ++cell) {
      const uint64_t count = std::max<uint64_t>(counts_[cell], 1);
      for (int k = 0; k < overview_.channels; ++k) {
        const std::size_t i = cell * overview_.channels + k;
        // Half the count is added to round to the nearest: a sum of 5 over 2 pixels gives (5 + 1)
        // / 2 = 3.
        overview_.pixels[i] = static_cast<uint8_t>((sums_[i] + count / 2) / count);
      }
    }
    return std::move(overview_);
  }

 private:
  const PixelLayout& layout_;
  int factor_ = 1;
  Overview overview_;
  std::vector<uint64_t> sums_;
  std::vector<uint64_t> counts_;
  std::mutex mutex_;
};

}  // namespace

Overview WriteTiles(const std::function<std::unique_ptr<PixelSource>()>& openSource, const TileJob& job,
                    ProgressBar& progress, const std::atomic<bool>& cancel) {
  const int bands = job.layout.bands;
  const int columns = (job.width + job.tile - 1) / job.tile;
  const int rows = (job.height + job.tile - 1) / job.tile;
  const std::size_t tileBytes = static_cast<std::size_t>(job.tile) * job.tile * bands;
  const std::size_t stripBytes = job.rowBlocks ? kRowStripBytes : kStripBytes;
  // A tile larger than the limit still gets a strip. For RGB tiles of 256 pixels, 196608 bytes
  // each, 4 MiB gives 21 columns and 32 MiB gives 170, cut to the columns the map has.
  const int columnsPerStrip = static_cast<int>(std::clamp<std::size_t>(stripBytes / tileBytes, 1, columns));
  std::vector<Strip> strips;
  for (int row = 0; row < rows; ++row) {
    for (int column = 0; column < columns; column += columnsPerStrip) {
      strips.push_back({row, column, std::min(columns, column + columnsPerStrip)});
    }
  }

  OverviewSums overview(job);
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  std::exception_ptr failure;
  std::mutex failureMutex;
  auto work = [&] {
    try {
      // Opened per worker because a GDAL dataset must not be used by two threads at once.
      const std::unique_ptr<PixelSource> source = openSource();
      GDALDataset& dataset = source->Dataset();
      std::vector<uint8_t> pixels;
      for (std::size_t index = next++; index < strips.size() && !failed && !cancel; index = next++) {
        const Strip& strip = strips[index];
        const int x0 = strip.firstColumn * job.tile;
        const int y0 = strip.row * job.tile;
        const int width = std::min(job.width, strip.endColumn * job.tile) - x0;
        const int height = std::min(job.height, y0 + job.tile) - y0;
        pixels.resize(static_cast<std::size_t>(width) * height * bands);
        // The spacings interleave the bands: an RGB strip 512 wide has 3 bytes to the next pixel,
        // 1536 to the next row and 1 to the next band.
        if (dataset.RasterIO(GF_Read, x0, y0, width, height, pixels.data(), width, height, GDT_Byte, bands,
                             nullptr, bands, static_cast<GSpacing>(width) * bands, 1, nullptr) != CE_None) {
          throw ImportError("GDAL cannot read the pixels at " + std::to_string(x0) + ", " +
                            std::to_string(y0) + ": " + TakeGdalMessage());
        }
        for (int column = strip.firstColumn; column < strip.endColumn; ++column) {
          const int left = column * job.tile - x0;
          // Edge tiles are not padded: a map 1000 wide with tiles of 256 ends in a tile of 1000 -
          // 768 = 232.
          const int tileWidth = std::min(job.tile, job.width - column * job.tile);
          WritePng(job.folder / TileFileName(column, strip.row), tileWidth, height, bands,
                   pixels.data() + static_cast<std::size_t>(left) * bands,
                   static_cast<std::size_t>(width) * bands, job.layout.palette);
        }
        overview.Add(pixels.data(), x0, y0, width, height);
        progress.Advance(strip.endColumn - strip.firstColumn);
      }
    } catch (...) {
      // An exception leaving a thread's function would end the program, so the first is kept for
      // the caller and later ones are dropped.
      std::lock_guard<std::mutex> lock(failureMutex);
      if (!failure) failure = std::current_exception();
      failed = true;
    }
  };
  const int workers = std::max(1, std::min<int>(job.jobs, static_cast<int>(strips.size())));
  std::vector<std::thread> threads;
  // Starts at 1 because the calling thread is a worker too.
  for (int i = 1; i < workers; ++i) threads.emplace_back(work);
  work();
  // The workers use this function's locals by reference, so they must end before it reads the
  // failure or returns.
  for (std::thread& thread : threads) thread.join();
  if (failure) std::rethrow_exception(failure);
  if (cancel) throw ImportError("interrupted");
  return overview.Finish();
}

}  // namespace trailmark::mapimport
