// SPDX-License-Identifier: GPL-3.0-or-later
#include "RandomWhisperModel.h"

#include "WhisperStandIn.h"

#include <QByteArray>
#include <QFloat16>
#include <QtEndian>

#include <bit>
#include <random>
#include <vector>

namespace random_whisper_model {
namespace {

// Builds a complete model file in memory and hands it over in one write. write() lays out the
// parts one after another: magic, parameters, filter bank, vocabulary, then named tensors, and
// ModelFile appends each to a single buffer. The larger helpers, such as layer(), are built from
// tensor(), which in turn uses integer() and number(). Random values come from one generator with
// a fixed seed, so the order of calls decides the bytes: adding or moving a draw changes the
// random values after it.
constexpr quint32 kMagic = 0x67676d6c; // "ggml", stored little-endian as "lmgg"
constexpr qint32 kVocabulary = 51865; // multilingual
// Text tokens the file lists; the loader names the special tokens above them itself.
constexpr qint32 kTextTokens = 50257;
constexpr qint32 kSpaceToken = 220;
// The one word the decoder says, and the end of the text, the first special token of a
// multilingual vocabulary.
constexpr qint32 kWordToken = 1000;
// Token ids count from 0, so the listed texts take 0 to 50256 and 50257 is the first id past them.
constexpr qint32 kEndToken = kTextTokens;
constexpr qint32 kState = 64;
constexpr qint32 kHeads = 1;
constexpr qint32 kLayers = 1;
constexpr qint32 kAudioContext = 1500;
constexpr qint32 kTextContext = 448;
constexpr qint32 kMelBands = 80;
// A real transform of 400 samples has 400 / 2 + 1 = 201 distinct bins.
constexpr qint32 kFftBins = 201; // a 400-sample window's
// Declared once among the parameters, but every tensor still carries its own type: the biases and
// positional embeddings stay 32-bit.
constexpr qint32 kMostly16Bit = 1;

// The numbers go into the file as each tensor's type code, so they belong to the format and cannot
// be renumbered.
enum class TensorType : qint32 { f32 = 0, f16 = 1 };

class ModelFile {
public:
    void integer(qint32 value)
    {
        const qint32 stored = qToLittleEndian(value);
        m_bytes.append(reinterpret_cast<const char *>(&stored), sizeof stored);
    }

    void number(float value)
    {
        const float stored = qToLittleEndian(value);
        m_bytes.append(reinterpret_cast<const char *>(&stored), sizeof stored);
    }

    // The length prefix counts bytes, not characters, and no terminator follows.
    void text(const QByteArray &word)
    {
        integer(qint32(word.size()));
        m_bytes.append(word);
    }

    std::vector<float> randomValues(qint64 count)
    {
        std::vector<float> values(size_t(count), 0.0F);
        // A new distribution for each call keeps any spare value it holds from carrying over into
        // the next tensor.
        std::normal_distribution<float> weight(0.0F, 0.1F);
        for (float &value : values)
            value = weight(m_random);
        return values;
    }

    // A tensor of normally distributed values, its sizes fastest-varying first.
    void tensor(const QByteArray &name, std::initializer_list<qint32> sizes, TensorType type = TensorType::f32)
    {
        // The sizes { 3, 80, 64 }, for example, call for 15,360 values.
        qint64 count = 1;
        for (const qint32 size : sizes)
            count *= size;
        tensor(name, sizes, type, randomValues(count));
    }

    // `values` must hold exactly the product of `sizes`. Nothing here checks it, and no byte
    // length is stored, so a wrong count would shift everything that follows in the file.
    void tensor(
        const QByteArray &name, std::initializer_list<qint32> sizes, TensorType type, const std::vector<float> &values)
    {
        // The name's length comes before the type and sizes but its bytes come after them, which
        // is why text() cannot write it.
        integer(qint32(sizes.size()));
        integer(qint32(name.size()));
        integer(qint32(type));
        for (const qint32 size : sizes)
            integer(size);
        m_bytes.append(name);
        for (const float value : values) {
            if (type == TensorType::f32) {
                number(value);
            } else {
                // The cast takes the bit pattern of the half float; a plain conversion to quint16
                // would store a rounded whole number instead.
                const quint16 stored = qToLittleEndian(std::bit_cast<quint16>(qfloat16(value)));
                m_bytes.append(reinterpret_cast<const char *>(&stored), sizeof stored);
            }
        }
    }

    // A normalisation's weight and bias.
    void norm(const QByteArray &name)
    {
        tensor(name + ".weight", { kState });
        tensor(name + ".bias", { kState });
    }

    // An attention block's projections; the key has no bias.
    void attention(const QByteArray &name)
    {
        tensor(name + ".query.weight", { kState, kState }, TensorType::f16);
        tensor(name + ".query.bias", { kState });
        tensor(name + ".key.weight", { kState, kState }, TensorType::f16);
        tensor(name + ".value.weight", { kState, kState }, TensorType::f16);
        tensor(name + ".value.bias", { kState });
        tensor(name + ".out.weight", { kState, kState }, TensorType::f16);
        tensor(name + ".out.bias", { kState });
    }

    void layer(const QByteArray &name, bool crossAttention)
    {
        norm(name + ".mlp_ln");
        // The block widens 64 values to 256 and narrows them back to 64; the step between,
        // numbered 1, is an activation without weights.
        tensor(name + ".mlp.0.weight", { kState, 4 * kState }, TensorType::f16);
        tensor(name + ".mlp.0.bias", { 4 * kState });
        tensor(name + ".mlp.2.weight", { 4 * kState, kState }, TensorType::f16);
        tensor(name + ".mlp.2.bias", { kState });
        norm(name + ".attn_ln");
        attention(name + ".attn");
        if (crossAttention) {
            norm(name + ".cross_attn_ln");
            attention(name + ".cross_attn");
        }
    }

    // Draws from the same generator as the tensors, but never below zero, as suits filter weights.
    float uniform() { return std::uniform_real_distribution<float>(0.0F, 0.01F)(m_random); }

    const QByteArray &bytes() const { return m_bytes; }

private:
    QByteArray m_bytes;
    std::mt19937 m_random { 20251216 };
};

} // namespace

void write(const QString &path)
{
    ModelFile model;
    model.integer(qint32(kMagic));
    // State, heads and layers appear twice, first for the encoder and then for the decoder. The
    // values carry no names, so their order alone gives them meaning.
    for (const qint32 parameter : { kVocabulary, kAudioContext, kState, kHeads, kLayers, kTextContext, kState, kHeads,
             kLayers, kMelBands, kMostly16Bit })
        model.integer(parameter);

    model.integer(kMelBands);
    model.integer(kFftBins);
    for (qint32 index = 0; index < kMelBands * kFftBins; ++index)
        model.number(model.uniform());

    model.integer(kTextTokens);
    // Position in the list is the token's id, so no entry may be skipped: token 5 reads " w5" and
    // token 1000 " hello".
    for (qint32 token = 0; token < kTextTokens; ++token)
        model.text(token == kSpaceToken ? QByteArray(" ")
                : token == kWordToken   ? QByteArray(" ") + kTranscript
                                        : QByteArray(" w") + QByteArray::number(token));

    model.tensor("encoder.positional_embedding", { kState, kAudioContext });
    // Sizes run fastest first: kernel width 3, then 80 input bands, then 64 output channels.
    model.tensor("encoder.conv1.weight", { 3, kMelBands, kState }, TensorType::f16);
    model.tensor("encoder.conv1.bias", { 1, kState });
    model.tensor("encoder.conv2.weight", { 3, kState, kState }, TensorType::f16);
    model.tensor("encoder.conv2.bias", { 1, kState });
    model.norm("encoder.ln_post");
    for (qint32 index = 0; index < kLayers; ++index)
        model.layer("encoder.blocks." + QByteArray::number(index), false);

    model.tensor("decoder.positional_embedding", { kState, kTextContext });
    // The decoder's last normalisation keeps only its bias, the first unit vector, so every step's
    // scores are the first component of each token's embedding: the end of the text scores
    // highest, and the word second, which wins the first step, where the end is not allowed.
    std::vector<float> embedding = model.randomValues(qint64(kState) * kVocabulary);
    // A token's values lie together, 64 to a token, so this index is the first component of its
    // embedding; for the word it is 1000 * 64 = 64,000. The other first components are drawn with
    // a deviation of 0.1, far below 20 and 30, and both of those are exact in 16 bits.
    embedding[size_t(kEndToken) * kState] = 30.0F;
    embedding[size_t(kWordToken) * kState] = 20.0F;
    model.tensor("decoder.token_embedding.weight", { kState, kVocabulary }, TensorType::f16, embedding);
    // Zero weights wipe out whatever the layers before computed, so neither the audio nor the
    // random weights can change the outcome.
    model.tensor("decoder.ln.weight", { kState }, TensorType::f32, std::vector<float>(kState, 0.0F));
    std::vector<float> firstUnit(kState, 0.0F);
    firstUnit.front() = 1.0F;
    model.tensor("decoder.ln.bias", { kState }, TensorType::f32, firstUnit);
    for (qint32 index = 0; index < kLayers; ++index)
        model.layer("decoder.blocks." + QByteArray::number(index), true);

    stand_in::writeFile(path, model.bytes());
}

} // namespace random_whisper_model
