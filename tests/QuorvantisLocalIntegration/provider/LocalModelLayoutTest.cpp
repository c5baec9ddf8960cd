// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisLocalIntegration/provider/LocalModelLayout.h>

#include <tests/support/RandomWhisperModel.h>
#include <tests/support/TemporaryHome.h>
#include <tests/support/WhisperStandIn.h>

#include <QFile>
#include <QtEndian>

#include <gtest/gtest.h>

namespace {

class LocalModelLayoutTest : public testing::Test {
protected:
    void SetUp() override
    {
        random_whisper_model::write(path);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        whole = file.readAll();
    }

    // Whether the model's first `size` bytes are taken for a model cut short.
    bool cutShortAt(qint64 size)
    {
        stand_in::writeFile(path, whole.left(size));
        return local_model_layout::isCutShort(path);
    }

    TemporaryHome home;
    const QString path = home.filePath(QStringLiteral("model.bin"));
    QByteArray whole;
};

TEST_F(LocalModelLayoutTest, AModelEndingAnywhereBeforeItsLastTensorIsCutShort)
{
    EXPECT_FALSE(cutShortAt(whole.size()));
    // In the hyper-parameters, the mel filters, the vocabulary, a tensor's shape, a tensor's data,
    // the last byte.
    for (const qint64 size : {qint64(40), qint64(4096), qint64(300000), whole.size() / 2, whole.size() - 1})
        EXPECT_TRUE(cutShortAt(size)) << size << " of " << whole.size();
}

TEST_F(LocalModelLayoutTest, ALayoutItCannotJudgeIsNotCalledCutShort)
{
    // The recognizer stand-in's models: a GGML header and a text.
    stand_in::writeModel(path, {.text = QStringLiteral("hello")});
    EXPECT_FALSE(local_model_layout::isCutShort(path));
    EXPECT_FALSE(local_model_layout::isCutShort(home.filePath(QStringLiteral("missing.bin"))));

    // A first tensor of a type it does not know, in an otherwise cut file.
    QByteArray unknownType = whole;
    const qint64 firstTensor = unknownType.indexOf("encoder.positional_embedding") - 4 * 5;
    ASSERT_GT(firstTensor, 0);
    qToLittleEndian<qint32>(99, unknownType.data() + firstTensor + 8);
    stand_in::writeFile(path, unknownType.left(unknownType.size() - 1));
    EXPECT_FALSE(local_model_layout::isCutShort(path));
}

} // namespace
