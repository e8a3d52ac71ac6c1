#include "app/content/highlight/grammar_registry.h"

#include <fstream>
#include <sstream>

namespace velmark::highlight {

using nlohmann::json;

namespace {

// Grammars of our own, beside the vendored ones that the manifest lists.
constexpr std::pair<std::string_view, std::string_view> kOwnGrammars[] = {
    {"source.lumora.generic", "lumora-generic.json"},
    {"text.lumora.plain", "lumora-plaintext.json"},
    {"source.nginx", "lumora-nginx.json"},
};

}  // namespace

const std::vector<LanguageInfo>& registeredLanguages() {
  static const std::vector<LanguageInfo> languages = {
      {"bash", "source.shell", {"sh", "shell", "zsh", "console", "shellscript"}},
      {"batch", "source.batchfile", {"bat", "cmd", "dos"}},
      {"c", "source.c", {"h"}},
      {"clojure", "source.clojure", {"clj", "cljs", "cljc", "edn"}},
      {"cmake", "source.cmake", {"cmakelists"}},
      {"cpp", "source.cpp", {"c++", "cxx", "hpp", "cc", "hh"}},
      {"csharp", "source.cs", {"cs", "c#"}},
      {"css", "source.css", {}},
      {"dart", "source.dart", {}},
      {"diff", "source.diff", {"patch"}},
      {"dockerfile", "source.dockerfile", {"docker", "containerfile"}},
      {"elixir", "source.elixir", {"ex", "exs"}},
      {"erlang", "source.erlang", {"erl"}},
      {"fsharp", "source.fsharp", {"fs", "f#"}},
      {"generic", "source.lumora.generic", {}},
      {"go", "source.go", {"golang"}},
      {"graphql", "source.graphql", {"gql"}},
      {"groovy", "source.groovy", {"gradle"}},
      {"haskell", "source.haskell", {"hs"}},
      {"hcl", "source.hcl", {"terraform", "tf", "opentofu"}},
      {"html", "text.html.basic", {"htm", "xhtml", "vue", "svelte"}},
      {"ini", "source.ini", {"properties", "conf", "cfg", "editorconfig", "gitconfig"}},
      {"java", "source.java", {"jsp"}},
      {"javascript", "source.js", {"js", "mjs", "cjs"}},
      {"json", "source.json.comments", {"jsonc"}},
      {"jsx", "source.js.jsx", {"react"}},
      {"julia", "source.julia", {"jl"}},
      {"kotlin", "source.kotlin", {"kt", "kts"}},
      {"latex", "text.tex.latex", {"tex"}},
      {"less", "source.css.less", {}},
      {"lua", "source.lua", {"luau"}},
      {"makefile", "source.makefile", {"make", "mk", "mak"}},
      {"markdown", "text.html.markdown", {"md", "mkdown", "mkd"}},
      {"nasm", "source.asm.x86_64", {"asm", "x86asm", "assembly"}},
      {"nginx", "source.nginx", {"nginxconf"}},
      {"objectivec", "source.objc", {"objc", "objective-c", "obj-c", "objectivecpp", "objc++"}},
      {"ocaml", "source.ocaml", {"ml"}},
      {"perl", "source.perl", {"pl", "pm"}},
      {"php", "source.php", {"php8", "phtml"}},
      {"plaintext", "text.lumora.plain", {"text", "txt", "plain"}},
      {"powershell", "source.powershell", {"ps1", "pwsh", "ps", "posh"}},
      {"protobuf", "source.proto", {"proto"}},
      {"python", "source.python", {"py", "py3", "gyp", "python3"}},
      {"r", "source.r", {"rscript", "splus"}},
      {"ruby", "source.ruby", {"rb", "jruby", "podfile", "gemfile"}},
      {"rust", "source.rust", {"rs"}},
      {"scala", "source.scala", {"sc"}},
      {"scss", "source.css.scss", {"sass"}},
      {"solidity", "source.solidity", {"sol"}},
      {"sql", "source.sql", {"postgresql", "postgres", "mysql", "sqlite", "plsql", "tsql"}},
      {"swift", "source.swift", {}},
      {"toml", "source.toml", {}},
      {"tsx", "source.tsx", {}},
      {"typescript", "source.ts", {"ts", "mts", "cts"}},
      {"xml", "text.xml", {"svg", "plist", "xsd", "xsl", "rss", "atom"}},
      {"yaml", "source.yaml", {"yml"}},
      {"zig", "source.zig", {}},
  };
  return languages;
}

std::optional<std::string> DirectoryGrammarSource::read(std::string_view file) const {
  std::ifstream in(folder_ + "/" + std::string(file), std::ios::binary);
  if (!in) {
    return std::nullopt;
  }
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

GrammarRegistry::GrammarRegistry(std::shared_ptr<const GrammarSource> source)
    : source_(std::move(source)) {
  for (const LanguageInfo& language : registeredLanguages()) {
    names_[std::string(language.name)] = language.name;
    for (const std::string_view alias : language.aliases) {
      names_[std::string(alias)] = language.name;
    }
  }
  // Registered again with the extra aliases.
  names_["python3"] = "python";
  names_["shellscript"] = "bash";
}

GrammarRegistry::~GrammarRegistry() = default;

std::optional<std::string_view> GrammarRegistry::languageOf(std::string_view key) const {
  const auto it = names_.find(key);
  if (it == names_.end()) {
    return std::nullopt;
  }
  return it->second;
}

Grammar* GrammarRegistry::lookup(std::string_view key) {
  const auto name = languageOf(key);
  if (!name) {
    return nullptr;
  }
  std::string_view scope;
  for (const LanguageInfo& language : registeredLanguages()) {
    if (language.name == *name) {
      scope = language.scope;
    }
  }
  auto it = grammars_.find(scope);
  if (it == grammars_.end()) {
    auto grammar = std::make_unique<Grammar>(std::string(scope),
                                             [this](std::string_view s) { return document(s); });
    it = grammars_.emplace(std::string(scope), std::move(grammar)).first;
  }
  return it->second->valid() ? it->second.get() : nullptr;
}

void GrammarRegistry::readManifest() {
  manifestRead_ = true;
  for (const auto& [scope, file] : kOwnGrammars) {
    fileOfScope_[std::string(scope)] = std::string(file);
  }
  const std::optional<std::string> text = source_ ? source_->read("manifest.json") : std::nullopt;
  if (!text) {
    return;
  }
  const json manifest = json::parse(*text, nullptr, false);
  if (!manifest.is_object() || !manifest.contains("grammars") || !manifest["grammars"].is_array()) {
    return;
  }
  for (const json& entry : manifest["grammars"]) {
    if (entry.is_object() && entry.value("scopeName", json()).is_string() &&
        entry.value("file", json()).is_string()) {
      fileOfScope_.emplace(entry["scopeName"].get<std::string>(), entry["file"].get<std::string>());
    }
  }
}

std::shared_ptr<const json> GrammarRegistry::document(std::string_view scope) {
  if (const auto it = documents_.find(scope); it != documents_.end()) {
    return it->second;
  }
  if (!manifestRead_) {
    readManifest();
  }
  std::shared_ptr<const json> parsed;
  if (const auto file = fileOfScope_.find(scope); file != fileOfScope_.end() && source_) {
    if (const std::optional<std::string> text = source_->read(file->second)) {
      json value = json::parse(*text, nullptr, false);
      if (value.is_object()) {
        parsed = std::make_shared<const json>(std::move(value));
      }
    }
  }
  documents_.emplace(std::string(scope), parsed);
  return parsed;
}

}  // namespace velmark::highlight
