/*
 * Holds the spoken words as constant tables and turns them into hash maps on first use. The
 * constant rows carry one word per language, so the numeric value of a SpeechLanguage is the
 * column index throughout, and the enum, the name list and the rows must keep the same order.
 * Structure words and symbol words go into one table per language, while diagram and proof words
 * stay in separate maps because they share keys with the structure words. The maps are built once,
 * are not changed afterwards and live until the program ends, so callers get references or
 * pointers to them instead of copies.
 */
#include "math/render/output/speech_vocabulary.h"

#include <array>

#include "math/render/output/speech_names/character_names.h"

namespace karvex {

namespace {

// Indexed by the enum value in both directions: french has the value 3 and its name stands at
// index 3. Reordering one side alone would silently give a language another one's name and,
// through the name lookup, its diagram words.
constexpr std::array<std::u16string_view, kSpeechLanguageCount> kLanguageNames = {
    u"english", u"arabic", u"spanish", u"french", u"german", u"portuguese", u"bengali", u"hindi"};

// A key and its words in every language, in the order of SpeechLanguage.
struct PhraseRow {
  // The lookup key: an English-like identifier for structure and diagram words, or the symbol
  // itself in the symbol rows. A structure or diagram key without a row is spoken as the key text,
  // so a misspelt key is heard and not reported.
  std::u16string_view key;
  // Filled by position. A row with too few words still compiles and leaves empty text for the last
  // languages, and an empty word vanishes when the spoken words are joined, so a new row needs a
  // word in each of the eight places.
  std::array<std::u16string_view, kSpeechLanguageCount> words;
};

// A key and its words for tables that serve a single language, where no column has to be chosen.
struct WordPair {
  std::u16string_view key;
  std::u16string_view words;
};

// The structure words.
constexpr PhraseRow kPhrases[] = {
    {u"squared",
     {u"squared", u"تربيع", u"al cuadrado", u"au carré", u"Quadrat", u"ao quadrado", u"এর বর্গ",
      u"का वर्ग"}},
    {u"cubed",
     {u"cubed", u"تكعيب", u"al cubo", u"au cube", u"hoch drei", u"ao cubo", u"এর ঘন", u"का घन"}},
    {u"power",
     {u"to the power of", u"أس", u"elevado a", u"puissance", u"hoch", u"elevado a", u"এর ঘাত",
      u"की घात"}},
    {u"endPower",
     {u"end exponent", u"نهاية الأس", u"fin del exponente", u"fin de l'exposant",
      u"Ende des Exponenten", u"fim do expoente", u"ঘাত শেষ", u"घात समाप्त"}},
    {u"sub", {u"sub", u"دليل", u"subíndice", u"indice", u"Index", u"índice", u"সাব", u"पादांक"}},
    {u"over", {u"over", u"على", u"sobre", u"sur", u"durch", u"sobre", u"ভাগ", u"बटा"}},
    {u"fraction",
     {u"the fraction with numerator", u"الكسر بسطه", u"la fracción con numerador",
      u"la fraction de numérateur", u"der Bruch mit Zähler", u"a fração com numerador",
      u"ভগ্নাংশ, লব", u"भिन्न, अंश"}},
    {u"denominator",
     {u"and denominator", u"ومقامه", u"y denominador", u"et de dénominateur", u"und Nenner",
      u"e denominador", u"এবং হর", u"और हर"}},
    {u"endFraction",
     {u"end fraction", u"نهاية الكسر", u"fin de la fracción", u"fin de la fraction",
      u"Ende des Bruchs", u"fim da fração", u"ভগ্নাংশ শেষ", u"भिन्न समाप्त"}},
    {u"sqrt",
     {u"the square root of", u"الجذر التربيعي لـ", u"la raíz cuadrada de", u"la racine carrée de",
      u"die Quadratwurzel aus", u"a raiz quadrada de", u"এর বর্গমূল", u"का वर्गमूल"}},
    {u"cbrt",
     {u"the cube root of", u"الجذر التكعيبي لـ", u"la raíz cúbica de", u"la racine cubique de",
      u"die dritte Wurzel aus", u"a raiz cúbica de", u"এর ঘনমূল", u"का घनमूल"}},
    {u"root",
     {u"the root of index", u"الجذر من الرتبة", u"la raíz de índice", u"la racine d'indice",
      u"die Wurzel vom Grad", u"a raiz de índice", u"এর মূল, সূচক", u"का मूल, घातांक"}},
    {u"of", {u"of", u"لـ", u"de", u"de", u"aus", u"de", u"এর", u"का"}},
    {u"endRoot",
     {u"end root", u"نهاية الجذر", u"fin de la raíz", u"fin de la racine", u"Ende der Wurzel",
      u"fim da raiz", u"মূল শেষ", u"मूल समाप्त"}},
    {u"sum",
     {u"the sum", u"مجموع", u"la suma", u"la somme", u"die Summe", u"a soma", u"যোগফল", u"योग"}},
    {u"product",
     {u"the product", u"جداء", u"el producto", u"le produit", u"das Produkt", u"o produto", u"গুণফল",
      u"गुणनफल"}},
    {u"integral",
     {u"the integral", u"تكامل", u"la integral", u"l'intégrale", u"das Integral", u"a integral",
      u"সমাকলন", u"समाकल"}},
    {u"from", {u"from", u"من", u"desde", u"de", u"von", u"de", u"থেকে", u"से"}},
    {u"to", {u"to", u"إلى", u"hasta", u"à", u"bis", u"até", u"পর্যন্ত", u"तक"}},
    {u"limit",
     {u"the limit as", u"نهاية عندما", u"el límite cuando", u"la limite quand",
      u"der Grenzwert für", u"o limite quando", u"সীমা, যখন", u"सीमा, जब"}},
    {u"open",
     {u"open paren", u"قوس", u"abre paréntesis", u"ouvrir la parenthèse", u"Klammer auf",
      u"abre parênteses", u"বন্ধনী শুরু", u"कोष्ठक खुला"}},
    {u"close",
     {u"close paren", u"إغلاق القوس", u"cierra paréntesis", u"fermer la parenthèse", u"Klammer zu",
      u"fecha parênteses", u"বন্ধনী শেষ", u"कोष्ठक बंद"}},
    {u"binom", {u"choose", u"توافيق", u"sobre", u"parmi", u"über", u"sobre", u"চয়ন", u"चयन"}},
    {u"matrix",
     {u"matrix", u"مصفوفة", u"matriz", u"matrice", u"Matrix", u"matriz", u"ম্যাট্রিক্স", u"आव्यूह"}},
    {u"row", {u"row", u"صف", u"fila", u"ligne", u"Zeile", u"linha", u"সারি", u"पंक्ति"}},
    {u"endMatrix",
     {u"end matrix", u"نهاية المصفوفة", u"fin de la matriz", u"fin de la matrice",
      u"Ende der Matrix", u"fim da matriz", u"ম্যাট্রিক্স শেষ", u"आव्यूह समाप्त"}},
    {u"cases",
     {u"cases", u"حالات", u"casos", u"cas", u"Fallunterscheidung", u"casos", u"ক্ষেত্রসমূহ",
      u"स्थितियाँ"}},
    {u"hat", {u"hat", u"قبعة", u"sombrero", u"chapeau", u"Dach", u"chapéu", u"হ্যাট", u"हैट"}},
    {u"bar", {u"bar", u"خط علوي", u"barra", u"barre", u"quer", u"barra", u"বার", u"बार"}},
    {u"vec", {u"vector", u"متجه", u"vector", u"vecteur", u"Vektor", u"vetor", u"ভেক্টর", u"सदिश"}},
    {u"dot", {u"dot", u"نقطة", u"punto", u"point", u"Punkt", u"ponto", u"ডট", u"बिंदु"}},
    {u"tilde", {u"tilde", u"تلدة", u"tilde", u"tilde", u"Tilde", u"til", u"টিল্ডা", u"टिल्डा"}},
    {u"table",
     {u"table", u"جدول", u"tabla", u"tableau", u"Tabelle", u"tabela", u"সারণি", u"तालिका"}},
    {u"endTable",
     {u"end table", u"نهاية الجدول", u"fin de la tabla", u"fin du tableau", u"Ende der Tabelle",
      u"fim da tabela", u"সারণি শেষ", u"तालिका समाप्त"}},
    {u"list", {u"list", u"قائمة", u"lista", u"liste", u"Liste", u"lista", u"তালিকা", u"सूची"}},
    {u"item", {u"item", u"عنصر", u"elemento", u"élément", u"Punkt", u"item", u"বিষয়", u"मद"}},
    {u"endList",
     {u"end list", u"نهاية القائمة", u"fin de la lista", u"fin de la liste", u"Ende der Liste",
      u"fim da lista", u"তালিকা শেষ", u"सूची समाप्त"}},
    {u"by", {u"by", u"في", u"por", u"par", u"mal", u"por", u"বাই", u"गुणा"}},
};
// The words of commutative diagrams and proof trees.
constexpr PhraseRow kDiagramWords[] = {
    {u"diagram",
     {u"commutative diagram with", u"مخطط تبادلي فيه", u"diagrama conmutativo con",
      u"diagramme commutatif avec", u"kommutatives Diagramm mit", u"diagrama comutativo com",
      u"বিনিময়যোগ্য চিত্র, যাতে", u"क्रमविनिमेय आरेख, जिसमें"}},
    {u"object", {u"object", u"كائن", u"objeto", u"objet", u"Objekt", u"objeto", u"টি বস্তু", u"वस्तु"}},
    {u"objects",
     {u"objects", u"كائنات", u"objetos", u"objets", u"Objekten", u"objetos", u"টি বস্তু", u"वस्तुएँ"}},
    {u"arrow", {u"arrow", u"سهم", u"flecha", u"flèche", u"Pfeil", u"seta", u"টি তীর", u"तीर"}},
    {u"arrows",
     {u"arrows", u"أسهم", u"flechas", u"flèches", u"Pfeilen", u"setas", u"টি তীর", u"तीर"}},
    {u"from", {u"from", u"من", u"de", u"de", u"von", u"de", u"থেকে", u"से"}},
    {u"to", {u"to", u"إلى", u"a", u"vers", u"nach", u"para", u"পর্যন্ত", u"तक"}},
    {u"labelled",
     {u"labelled", u"بالتسمية", u"con etiqueta", u"étiquetée", u"beschriftet", u"rotulada", u"নাম",
      u"नाम"}},
    {u"endDiagram",
     {u"end diagram", u"نهاية المخطط", u"fin del diagrama", u"fin du diagramme",
      u"Ende des Diagramms", u"fim do diagrama", u"চিত্র শেষ", u"आरेख समाप्त"}},
    {u"proof",
     {u"proof tree", u"شجرة برهان", u"árbol de prueba", u"arbre de preuve", u"Beweisbaum",
      u"árvore de prova", u"প্রমাণ বৃক্ষ", u"प्रमाण वृक्ष"}},
    {u"infer",
     {u"infer", u"نستنتج", u"se infiere", u"on déduit", u"folgt", u"infere-se", u"সিদ্ধান্ত",
      u"निष्कर्ष"}},
    {u"and", {u"and", u"و", u"y", u"et", u"und", u"e", u"এবং", u"और"}},
    {u"by", {u"by", u"بقاعدة", u"por", u"par", u"nach", u"por", u"নিয়ম", u"नियम"}},
    {u"endProof",
     {u"end proof tree", u"نهاية شجرة البرهان", u"fin del árbol de prueba",
      u"fin de l’arbre de preuve", u"Ende des Beweisbaums", u"fim da árvore de prova",
      u"প্রমাণ বৃক্ষ শেষ", u"प्रमाण वृक्ष समाप्त"}},
};
// The symbol words every language has (the other symbols are spoken as themselves).
constexpr PhraseRow kSymbolRows[] = {
    {u"+", {u"plus", u"زائد", u"más", u"plus", u"plus", u"mais", u"যোগ", u"धन"}},
    {u"=", {u"equals", u"يساوي", u"igual a", u"égale", u"gleich", u"igual a", u"সমান", u"बराबर"}},
    {u"<",
     {u"is less than", u"أصغر من", u"menor que", u"inférieur à", u"kleiner als", u"menor que",
      u"ছোট", u"से छोटा"}},
    {u"∈",
     {u"is an element of", u"ينتمي إلى", u"pertenece a", u"appartient à", u"Element von",
      u"pertence a", u"এর উপাদান", u"का अवयव"}},
    {u"→",
     {u"goes to", u"يؤول إلى", u"tiende a", u"tend vers", u"gegen", u"tende a", u"অভিমুখী",
      u"की ओर"}},
    {u"∞",
     {u"infinity", u"ما لا نهاية", u"infinito", u"l'infini", u"unendlich", u"infinito", u"অসীম",
      u"अनंत"}},
    {u"π", {u"pi", u"باي", u"pi", u"pi", u"Pi", u"pi", u"পাই", u"पाई"}},
    {u"Ω",
     {u"capital omega", u"أوميغا الكبيرة", u"omega mayúscula", u"oméga majuscule", u"großes Omega",
      u"ômega maiúsculo", u"বড় হাতের ওমেগা", u"बड़ा ओमेगा"}},
};
// The English symbol words.
constexpr WordPair kEnglishSymbols[] = {
    {u"+", u"plus"},
    {u"−", u"minus"},
    {u"±", u"plus or minus"},
    {u"∓", u"minus or plus"},
    {u"×", u"times"},
    {u"⋅", u"times"},
    {u"÷", u"divided by"},
    {u"∗", u"times"},
    {u"/", u"over"},
    {u"=", u"equals"},
    {u"≠", u"is not equal to"},
    {u"<", u"is less than"},
    {u">", u"is greater than"},
    {u"≤", u"is less than or equal to"},
    {u"≥", u"is greater than or equal to"},
    {u"≈", u"is approximately equal to"},
    {u"≡", u"is equivalent to"},
    {u"∼", u"is similar to"},
    {u"≅", u"is congruent to"},
    {u"∝", u"is proportional to"},
    {u"∈", u"is an element of"},
    {u"∉", u"is not an element of"},
    {u"⊂", u"is a subset of"},
    {u"⊆", u"is a subset of or equal to"},
    {u"⊃", u"is a superset of"},
    {u"∪", u"union"},
    {u"∩", u"intersection"},
    {u"∖", u"set minus"},
    {u"→", u"goes to"},
    {u"←", u"left arrow"},
    {u"⇒", u"implies"},
    {u"⟹", u"implies"},
    {u"⇔", u"if and only if"},
    {u"⟺", u"if and only if"},
    {u"↦", u"maps to"},
    {u"∞", u"infinity"},
    {u"∂", u"partial"},
    {u"∇", u"nabla"},
    {u"∀", u"for all"},
    {u"∃", u"there exists"},
    {u"∅", u"the empty set"},
    {u"¬", u"not"},
    {u"∧", u"and"},
    {u"∨", u"or"},
    {u"∘", u"composed with"},
    {u"…", u"dot dot dot"},
    {u"⋯", u"dot dot dot"},
    {u"′", u"prime"},
    {u"°", u"degrees"},
    {u"!", u"factorial"},
    {u",", u"comma"},
    {u";", u"semicolon"},
    {u":", u"colon"},
    {u"∣", u"divides"},
    {u"∥", u"is parallel to"},
    {u"⊥", u"is perpendicular to"},
    {u"ℝ", u"the real numbers"},
    {u"ℕ", u"the natural numbers"},
    {u"ℤ", u"the integers"},
    {u"ℚ", u"the rational numbers"},
    {u"ℂ", u"the complex numbers"},
    {u"α", u"alpha"},
    {u"β", u"beta"},
    {u"γ", u"gamma"},
    {u"δ", u"delta"},
    {u"ϵ", u"epsilon"},
    {u"ε", u"epsilon"},
    {u"ζ", u"zeta"},
    {u"η", u"eta"},
    {u"θ", u"theta"},
    {u"ϑ", u"theta"},
    {u"ι", u"iota"},
    {u"κ", u"kappa"},
    {u"λ", u"lambda"},
    {u"μ", u"mu"},
    {u"ν", u"nu"},
    {u"ξ", u"xi"},
    {u"π", u"pi"},
    {u"ρ", u"rho"},
    {u"σ", u"sigma"},
    {u"τ", u"tau"},
    {u"υ", u"upsilon"},
    {u"ϕ", u"phi"},
    {u"φ", u"phi"},
    {u"χ", u"chi"},
    {u"ψ", u"psi"},
    {u"ω", u"omega"},
    {u"Γ", u"capital gamma"},
    {u"Δ", u"capital delta"},
    {u"Θ", u"capital theta"},
    {u"Λ", u"capital lambda"},
    {u"Ξ", u"capital xi"},
    {u"Π", u"capital pi"},
    {u"Σ", u"capital sigma"},
    {u"Φ", u"capital phi"},
    {u"Ψ", u"capital psi"},
    {u"Ω", u"capital omega"},
};

// Symbols that only the Arabic table names.
constexpr WordPair kArabicOnlySymbols[] = {
    {u"⊇", u"يحتوي أو يساوي"},
    {u"↑", u"سهم إلى الأعلى"},
    {u"↓", u"سهم إلى الأسفل"},
    {u"↔", u"سهم في الاتجاهين"},
};

// Builds the table of one language: the structure words from its column, the symbol words from the
// source that fits the language, then the two word-order flags. The constant views are copied into
// strings owned by the maps.
SpeechWordTable makeTable(SpeechLanguage language) {
  // The column for this language. French is 3, so the row "power" gives "puissance", the fourth
  // word of that row.
  const auto column = static_cast<std::size_t>(language);
  SpeechWordTable table;
  // Here and in the loops below, emplace keeps the first entry for a key, so a second row with the
  // same key would have no effect rather than replace the earlier one.
  for (const PhraseRow& row : kPhrases) {
    table.phrases.emplace(row.key, row.words[column]);
  }
  // English takes its symbol words from its own, much longer list. The English column of the
  // shared symbol rows is not read here, so a change to an English symbol word belongs in the
  // English list; the two lists both hold "+", for example.
  if (language == SpeechLanguage::english) {
    for (const WordPair& pair : kEnglishSymbols) {
      table.symbolWords.emplace(pair.key, pair.words);
    }
  } else {
    // The other languages get just the shared rows. A symbol without a row, such as the minus sign
    // in French, has no word in the table, and the speech generator then speaks the sign itself.
    for (const PhraseRow& row : kSymbolRows) {
      table.symbolWords.emplace(row.key, row.words[column]);
    }
  }
  // These come on top of the shared rows and have no keys in common with them, so the order of the
  // two steps does not change the result.
  if (language == SpeechLanguage::arabic) {
    for (const WordPair& pair : kArabicOnlySymbols) {
      table.symbolWords.emplace(pair.key, pair.words);
    }
  }
  // In these two languages the word for "from" follows the lower limit and the root words follow
  // the radicand. A sum starting at 1 is thus spoken as the sum word, then 1, then the word for
  // "from".
  table.wordsAfterOperand =
      language == SpeechLanguage::bengali || language == SpeechLanguage::hindi;
  // French says "k parmi n" where English says "n choose k", so the lower entry has to be spoken
  // before the upper one.
  table.binomialLowerFirst = language == SpeechLanguage::french;
  return table;
}

}  // namespace

// The argument must be one of the named enumerators, because the index is not checked. The
// returned view points to constant text and stays valid.
std::u16string_view speechLanguageName(SpeechLanguage language) {
  return kLanguageNames[static_cast<std::size_t>(language)];
}

// The inverse of speechLanguageName. The comparison is exact and case-sensitive, so "English"
// finds nothing, and neither does an empty name.
std::optional<SpeechLanguage> speechLanguageFromName(std::u16string_view name) {
  for (std::size_t i = 0; i < kLanguageNames.size(); ++i) {
    if (kLanguageNames[i] == name) {
      // The position in the list is the enum value, so a match at index 4 gives german.
      return static_cast<SpeechLanguage>(i);
    }
  }
  return std::nullopt;
}

// The first call builds the tables of all eight languages together, and later calls only index
// into them. The argument is an unchecked index, as in speechLanguageName. The result may be kept
// for as long as the program runs.
const SpeechWordTable& speechWordTable(SpeechLanguage language) {
  static const std::array<SpeechWordTable, kSpeechLanguageCount> tables = [] {
    std::array<SpeechWordTable, kSpeechLanguageCount> all;
    // Casting the loop index to the enum relies on the enumerators running from 0 without gaps up
    // to one less than kSpeechLanguageCount. A new language needs the count, the enum, the name
    // list and each row extended together.
    for (std::size_t i = 0; i < all.size(); ++i) {
      all[i] = makeTable(static_cast<SpeechLanguage>(i));
    }
    return all;
  }();
  return tables[static_cast<std::size_t>(language)];
}

// Looks the words up by language name and returns a pointer so that an unknown name can be
// reported as null. These maps cannot be merged with the structure words, because the same key
// means different words there: "to" is "bis" for a German limit but "nach" for a German arrow, and
// "by" is "mal" for a matrix size but "nach" before a proof rule.
const SpeechWordMap* diagramWords(std::u16string_view languageName) {
  static const std::array<SpeechWordMap, kSpeechLanguageCount> maps = [] {
    std::array<SpeechWordMap, kSpeechLanguageCount> all;
    for (std::size_t i = 0; i < all.size(); ++i) {
      // Each language's map gets the same keys, since one pass over the rows fills it from column
      // i. A missing key is therefore missing in every language at once.
      for (const PhraseRow& row : kDiagramWords) {
        all[i].emplace(row.key, row.words[i]);
      }
    }
    return all;
  }();
  // The maps are already built when the name is checked, so an unknown name costs one search
  // through the eight names and changes nothing.
  const auto language = speechLanguageFromName(languageName);
  return language ? &maps[static_cast<std::size_t>(*language)] : nullptr;
}

// The name map is keyed by the whole text and not by a single code unit, which lets a
// two-character sequence have a name of its own. The speech generator consults it for English
// alone, after the symbol words, so a word in the English list wins over a character name.
const SpeechWordMap& characterNames() {
  static const SpeechWordMap names = [] {
    SpeechWordMap map;
    // The views of the entry list are copied into owned strings once, which lets callers search
    // with an ordinary string.
    for (const CharacterNameEntry& entry : characterNameEntries()) {
      map.emplace(entry.text, entry.name);
    }
    return map;
  }();
  return names;
}

}  // namespace karvex
