// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QByteArrayView>

inline constexpr qsizetype kEd25519PublicKeyLength = 32;
inline constexpr qsizetype kEd25519SignatureLength = 64;

// Whether `signature` (64 bytes) is a valid Ed25519 signature of `message` under `publicKey`
// (32 raw bytes). Any malformed key or signature is simply not valid.
bool isValidEd25519Signature(QByteArrayView publicKey, QByteArrayView message, QByteArrayView signature);
