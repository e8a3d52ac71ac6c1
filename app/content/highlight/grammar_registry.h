// The registered languages with their aliases, and their grammars: JSON files read through a
// source, parsed on first use, each compiled once for its root language.
#pragma once

#include <nlohmann/json.hpp>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/content/highlight/grammar.h"

namespace velmark::highlight {

struct LanguageInfo {
  std::string_view name;
  std::string_view scope;  // of its grammar
  std::vector<std::string_view> aliases;
};

// The 57 registered languages in their order of registration.
const std::vector<LanguageInfo>& registeredLanguages();

// Where grammar files come from.
class GrammarSource {
 public:
  virtual ~GrammarSource() = default;
  // The file's text, none when it is missing.
  virtual std::optional<std::string> read(std::string_view file) const = 0;
};

// Files in a folder.
class DirectoryGrammarSource : public GrammarSource {
 public:
  explicit DirectoryGrammarSource(std::string folder) : folder_(std::move(folder)) {}
  std::optional<std::string> read(std::string_view file) const override;

 private:
  std::string folder_;
};

class GrammarRegistry {
 public:
  explicit GrammarRegistry(std::shared_ptr<const GrammarSource> source);
  ~GrammarRegistry();

  // The registered name a lower-case name or alias stands for; none when unknown.
  std::optional<std::string_view> languageOf(std::string_view key) const;
  // The grammar of a lower-case name or alias; null when unknown or not loadable.
  Grammar* lookup(std::string_view key);
  // The parsed grammar file of a scope; null when no file has it or it does not parse.
  std::shared_ptr<const nlohmann::json> document(std::string_view scope);

 private:
  void readManifest();

  std::shared_ptr<const GrammarSource> source_;
  std::map<std::string, std::string_view, std::less<>> names_;
  std::map<std::string, std::string, std::less<>> fileOfScope_;
  bool manifestRead_ = false;
  std::map<std::string, std::shared_ptr<const nlohmann::json>, std::less<>> documents_;
  std::map<std::string, std::unique_ptr<Grammar>, std::less<>> grammars_;
};

}  // namespace velmark::highlight
