// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace json {

class Tree;
class TreeArray;
class TreeObject;

// One value of a Tree, read as a QJsonValue is: a member that is not there is undefined. A handle
// into its Tree, valid while the Tree lives.
class TreeValue {
public:
    bool isUndefined() const;
    bool isNull() const;
    bool isBool() const;
    bool isDouble() const;
    bool isString() const;
    bool isArray() const;
    bool isObject() const;

    bool toBool() const;
    double toDouble() const;
    QString toString() const;
    TreeArray toArray() const;
    TreeObject toObject() const;
    // The same value as a Qt JSON value.
    QJsonValue toJsonValue() const;

private:
    friend class Tree;
    friend class TreeArray;
    friend class TreeObject;
    TreeValue(const Tree *tree, quint32 node) : m_tree(tree), m_node(node) {}

    const Tree *m_tree = nullptr;
    quint32 m_node = 0;
};

class TreeArray {
public:
    class const_iterator {
    public:
        TreeValue operator*() const;
        const_iterator &operator++()
        {
            ++m_index;
            return *this;
        }
        bool operator!=(const const_iterator &other) const { return m_index != other.m_index; }

    private:
        friend class TreeArray;
        const_iterator(const Tree *tree, quint32 index) : m_tree(tree), m_index(index) {}
        const Tree *m_tree;
        quint32 m_index;
    };

    qsizetype size() const;
    const_iterator begin() const;
    const_iterator end() const;

private:
    friend class TreeValue;
    TreeArray(const Tree *tree, quint32 node) : m_tree(tree), m_node(node) {}

    const Tree *m_tree = nullptr;
    quint32 m_node = 0;
};

class TreeObject {
public:
    // The member's value; of a name given twice, the last (as Qt reads it). Not of a folded object.
    TreeValue value(const QString &key) const;
    // The same object as a Qt JSON object.
    QJsonObject toJsonObject() const;
    // A folded object's place: where its text begins in the document.
    qsizetype position() const;

private:
    friend class Tree;
    friend class TreeValue;
    TreeObject(const Tree *tree, quint32 node) : m_tree(tree), m_node(node) {}

    const Tree *m_tree = nullptr;
    quint32 m_node = 0;
};

// A JSON document read in one pass into flat storage, for large files: it accepts exactly the
// documents QJsonDocument::fromJson accepts (an object or an array, UTF-8, at most 1024 levels
// deep, with Qt's leniencies: control characters in texts, any escaped character, "1." and ".5")
// and reads the same values, but keeps texts as UTF-8 until they are asked for. One difference:
// U+FEFF is kept wherever it stands in a text, where Qt's reader drops it raw at a text's start.
// Parse errors throw JsonError with Qt's reasons.
class Tree {
public:
    explicit Tree(QByteArray bytes);
    // The same document, checked whole, with every object and list `foldedDepth` levels below the
    // root (1: the root's own members) kept folded: its kind and its text, none of what it holds,
    // so a document of many large elements is read without a node for each of their values. A
    // folded value reads as a whole through toJsonValue(); a folded object's members are read in a
    // Tree of its own.
    Tree(QByteArray bytes, int foldedDepth);
    // The objects of one list of the root object, handed over while the document is checked.
    struct ListReader {
        // The root's member that holds the list.
        QString member;
        // Each object of the list in turn, as its text in the document's bytes (read whole in a
        // Tree of its own, on any thread, while those bytes live), with its place in the document
        // (its position()). What it throws ends the read.
        std::function<void(QByteArrayView object, qsizetype position)> read;
    };
    // The same document folded as Tree(bytes, 2), every element of the root's members kept folded,
    // with the text of each object of the reader's list handed to it as soon as the object is
    // checked, so that the objects can be read while the rest of the document still is. Of a list
    // given twice, the objects of both are handed over.
    Tree(QByteArray bytes, const ListReader &reader);
    // The folded object's own Tree, read from its text in this Tree's bytes, which it shares: it
    // must not outlive this Tree.
    explicit Tree(const TreeObject &folded);
    Tree(const Tree &) = delete;
    Tree &operator=(const Tree &) = delete;

    TreeValue root() const { return TreeValue(this, 0); }

private:
    friend class TreeValue;
    friend class TreeArray;
    friend class TreeObject;
    friend class TreeParser;

    enum class Kind : quint8 { undefined, null, boolean, number, text, escapedText, array, object };
    struct Node {
        Kind kind = Kind::undefined;
        // A boolean's value; a whole number; a text of plain ASCII without escapes; a folded
        // array or object.
        bool flag = false;
        quint32 first = 0;   // text, folded: byte offset; array, object: index in m_children
        quint32 count = 0;   // text, folded: byte length; array: elements; object: members
        double number = 0;
        qint64 whole = 0;   // a whole number as read
    };

    QString text(const Node &node) const;
    bool keyEquals(const Node &node, const QString &key) const;
    bool isFolded(quint32 node) const;
    QByteArray foldedText(quint32 node) const;

    QByteArray m_bytes;
    // Node 0 is the root; the last node stands for every missing member.
    std::vector<Node> m_nodes;
    // An array's element nodes, an object's key and value nodes in turn.
    std::vector<quint32> m_children;
};

}
