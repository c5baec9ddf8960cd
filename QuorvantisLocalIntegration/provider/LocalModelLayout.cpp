// SPDX-License-Identifier: GPL-3.0-or-later
#include "LocalModelLayout.h"

#include <QFile>
#include <QtEndian>

#include <optional>

namespace {

// The magic, then eleven hyper-parameters, the tenth of them the number of mel bands: twelve
// 32-bit fields.
constexpr int kHeaderFields = 12;
constexpr int kMelBandsField = 10;
constexpr qint32 kMostMelBands = 512;
constexpr qint32 kMostFftBins = 4096;
constexpr qint32 kMostDimensions = 4;
constexpr qint32 kLongestTensorName = 4096;
// More values than any model's tensor holds, far below where their count would overflow.
constexpr qint64 kMostTensorValues = qint64(1) << 40;

// Bytes per block and values per block of the tensor types whisper models are stored in.
struct TensorType {
    qint64 blockBytes;
    qint64 blockValues;
};

std::optional<TensorType> tensorType(qint32 type)
{
    switch (type) {
    case 0: return TensorType{4, 1};    // f32
    case 1: return TensorType{2, 1};    // f16
    case 2: return TensorType{18, 32};  // q4_0
    case 3: return TensorType{20, 32};  // q4_1
    case 6: return TensorType{22, 32};  // q5_0
    case 7: return TensorType{24, 32};  // q5_1
    case 8: return TensorType{34, 32};  // q8_0
    case 10: return TensorType{84, 256};  // q2_K
    case 11: return TensorType{110, 256}; // q3_K
    case 12: return TensorType{144, 256}; // q4_K
    case 13: return TensorType{176, 256}; // q5_K
    case 14: return TensorType{210, 256}; // q6_K
    case 30: return TensorType{2, 1};   // bf16
    default: return std::nullopt;
    }
}

enum class Layout { complete, cutShort, unknown };

class ModelReader {
public:
    explicit ModelReader(QFile &file)
        : m_file(file)
    {
    }

    // A little-endian 32-bit value; nothing at the end of the file.
    std::optional<qint32> integer()
    {
        char bytes[4];
        if (m_file.read(bytes, sizeof bytes) != qint64(sizeof bytes))
            return std::nullopt;
        return qFromLittleEndian<qint32>(bytes);
    }

    // Whether `count` more bytes are there; passes over them.
    bool skip(qint64 count)
    {
        if (count < 0 || m_file.pos() + count > m_file.size())
            return false;
        // Within the read buffer where it can: the vocabulary is tens of thousands of short words.
        return m_file.skip(count) == count;
    }

    bool atEnd() const { return m_file.pos() == m_file.size(); }

private:
    QFile &m_file;
};

// One tensor's shape, name and data.
Layout readTensor(ModelReader &model)
{
    const std::optional<qint32> dimensions = model.integer();
    const std::optional<qint32> nameLength = model.integer();
    const std::optional<qint32> type = model.integer();
    if (!type)
        return Layout::cutShort;
    const std::optional<TensorType> stored = tensorType(*type);
    if (*dimensions < 1 || *dimensions > kMostDimensions || *nameLength < 1 || *nameLength > kLongestTensorName || !stored)
        return Layout::unknown;
    qint64 values = 1;
    for (qint32 dimension = 0; dimension < *dimensions; ++dimension) {
        const std::optional<qint32> size = model.integer();
        if (!size)
            return Layout::cutShort;
        if (*size < 1 || values > kMostTensorValues / *size)
            return Layout::unknown;
        values *= *size;
    }
    if (values % stored->blockValues != 0)
        return Layout::unknown;
    if (!model.skip(*nameLength) || !model.skip(values / stored->blockValues * stored->blockBytes))
        return Layout::cutShort;
    return Layout::complete;
}

Layout layoutOf(QFile &file)
{
    ModelReader model(file);
    // The magic and the hyper-parameters, which the configuration's own check has read in part; the
    // mel filters that follow have as many bands as the hyper-parameters say, or this is not a
    // layout to judge.
    std::optional<qint32> melBandsDeclared;
    for (int field = 0; field <= kMelBandsField; ++field)
        melBandsDeclared = model.integer();
    if (!model.skip(4 * (kHeaderFields - kMelBandsField - 1)))
        return Layout::cutShort;
    const std::optional<qint32> melBands = model.integer();
    const std::optional<qint32> fftBins = model.integer();
    if (!fftBins)
        return Layout::cutShort;
    if (*melBands != *melBandsDeclared || *melBands < 1 || *melBands > kMostMelBands || *fftBins < 1
        || *fftBins > kMostFftBins)
        return Layout::unknown;
    if (!model.skip(qint64(*melBands) * *fftBins * 4))
        return Layout::cutShort;
    const std::optional<qint32> words = model.integer();
    if (!words)
        return Layout::cutShort;
    for (qint32 word = 0; word < *words; ++word) {
        const std::optional<qint32> length = model.integer();
        if (!length || !model.skip(quint32(*length)))
            return Layout::cutShort;
    }
    // Tensors follow until the end of the file, which must fall between two of them.
    while (!model.atEnd()) {
        const Layout tensor = readTensor(model);
        if (tensor != Layout::complete)
            return tensor;
    }
    return Layout::complete;
}

} // namespace

namespace local_model_layout {

bool isCutShort(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    return layoutOf(file) == Layout::cutShort;
}

} // namespace local_model_layout
