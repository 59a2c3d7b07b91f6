// Source chains: how to reach one document, as hops of data-source name +
// "|" + path + "|". Every chain is built and taken apart here, by the data
// module, the windows and the plug-ins that answer for their own items, so
// the form of a hop lives in one place.
#pragma once

#include <string>

// One hop: source + "|" + path + "|", where a "|" inside the source or the
// path is written twice (names on Linux may hold "|"); names without one
// are written as they are.
std::string MakeChainHop(const std::string& source, const std::string& path);
// A chain of one hop appended to prefix (the hops that lead to it).
std::string AppendChainHop(const std::string& prefix, const std::string& source, const std::string& path);
// Takes the first hop off chain: source and path are the texts before the
// first and the second single "|" ("||" inside a part reads as one "|"; the
// rest of chain when one is missing); false when chain is empty.
bool CutChainHop(std::string& chain, std::string& source, std::string& path);
// The path of chain's first hop when source delivered it (a source asked
// about one of its own items); false for another source's hop or an empty
// chain.
bool FirstHopOf(const std::string& chain, const std::string& source, std::string& path);
// A hop without its closing "|": source + "|" + path, escaped as above (the
// form a mail source names its own item in with an extra-info answer).
std::string MakeOpenChainHop(const std::string& source, const std::string& path);

// A hop after a container hop leads into the file that container gave out,
// whose path differs with every extraction: such a hop keeps only what
// follows that file's path ("//part"), and is read back against the file
// given out this time.
std::string RelativeHopPath(const std::string& path, const std::string& given_file);
std::string ResolveHopPath(const std::string& path, const std::string& given_file);

// The container a document lies in, told by its chain: the first hop's
// path holds the part after "//" (a part of a message file: the container
// is that path before the "//"), or the second hop's path starts with "//"
// (a part of an item that its place source gives out, such as a message of
// a mail store: the container is the first hop). IsPart is false for a
// document of its own.
struct QXChainContainer {
  bool IsPart = false;
  std::string Source;  // the container's source
  std::string Path;    // the container's path in that source
};
QXChainContainer ChainContainer(const std::string& chain);

// The folder a document of the file system shows (OS bytes): for a part of
// a message file, that file (the message is the part's folder); for a
// document that is a file of its own (one hop, an absolute path), the
// folder that holds it, whatever its converter stored as FOLDER (a message
// file's converter keeps the last two folder names). Empty for anything
// else: items of a mail store and the like, whose sources name their
// folders themselves.
std::string ChainShownFolder(const std::string& chain);
// That folder as records hold names: Windows-1251 (bytes that are no UTF-8
// as they are).
std::string ChainShownFolderText(const std::string& chain);
