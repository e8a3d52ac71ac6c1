/*
 * Builds the demonstration essay questions in memory and finds them by id. The content is
 * assembled once, on the first call of essayContent, and both finders search that same object.
 * Since it is constant and lives until the program ends, the pointers they return stay valid, and
 * callers must not delete them.
 */
#include "devbackend/procedures/essay_content.h"

namespace lumora::devbackend {
namespace {

// Values are given by position, so a change in the field order of the content structs must be
// repeated in every initializer here. Each set names its subject with the same slug as one of
// these units.
EssayContent build() {
  EssayContent c;
  c.units = {{"biology", "Biology", 1}, {"physics", "Physics", 2}, {"history", "History", 3}};

  EssaySetContent cells{7,
                        "biology",
                        "Cell Biology",
                        "Short answers on the structure and work of cells.",
                        "Unit 1: Cells",
                        1,
                        {}};
  // In every prompt the number after the picture name equals the sum of the points in the closing
  // list, here 6 + 4 = 10; keep them in step when changing either. The phrases in that list are
  // written in lower case throughout.
  cells.prompts.push_back(EssayPrompt{
      701,
      "Describe the **plant cell** in the picture. Name its main organelles and what each one "
      "does.",
      "plant-cell.png",
      10,
      0,
      true,
      true,
      "A plant cell has a **cell wall** of cellulose around its membrane, **chloroplasts** that "
      "make sugar by photosynthesis, a large **vacuole** that keeps the cell firm, and a "
      "**nucleus** that holds the DNA.",
      "Each organelle earns its marks when it is named together with its job.",
      {{"Organelles", 6, {"cell wall", "chloroplast", "vacuole", "nucleus"}},
       {"Functions", 4, {"photosynthesis", "dna"}}}});
  // The 150 repeats the "at least 150 words" of the question text, so the two should change
  // together. Backslashes are doubled because C++ would otherwise read them as escapes; the stored
  // text holds \( and \Psi.
  cells.prompts.push_back(EssayPrompt{
      702,
      "Explain how a cell takes in water by **osmosis**. Use the idea of water potential "
      "\\(\\Psi = \\Psi_s + \\Psi_p\\) in your answer (at least 150 words).",
      "",
      10,
      150,
      true,
      true,
      "Water moves from a region of higher water potential to a region of lower water potential "
      "through a partially permeable membrane...",
      "Osmosis is a special case of diffusion: only water crosses the membrane.",
      {{"Definition", 4, {"water potential", "partially permeable", "membrane"}},
       {"Explanation", 6, {"solute", "pressure", "turgid"}}}});
  // The only prompt whose first flag is false; its question asks for a photo of a drawing. The
  // points are 4 + 4 = 8.
  cells.prompts.push_back(EssayPrompt{
      703,
      "Draw and label a mitochondrion, then upload a photo of your drawing.",
      "",
      8,
      0,
      false,
      true,
      "A labelled drawing shows the outer membrane, the folded inner membrane (cristae) and the "
      "matrix.",
      "Respiration's later stages happen on the cristae and in the matrix.",
      {{"Structure", 4, {"outer membrane", "cristae"}},
       {"Labels", 4, {"matrix", "inner membrane"}}}});
  // push_back copies the set, so all its prompts must be added before this line; later changes to
  // cells would not reach the content.
  c.sets.push_back(cells);

  EssaySetContent genetics{8, "biology", "Genetics Basics", "Inheritance of single genes.", "",
                           2, {}};
  // The cross has four equally likely outcomes, TT, Tt, Tt and tt. Three of them are tall, which
  // gives the 3 : 1 of the model answer.
  genetics.prompts.push_back(EssayPrompt{
      801,
      "Two heterozygous pea plants \\(Tt \\times Tt\\) are crossed. Explain the expected ratio of "
      "tall to short offspring.",
      "",
      6,
      0,
      true,
      true,
      "The Punnett square gives \\(TT : Tt : tt = 1 : 2 : 1\\), so tall : short \\(= 3 : 1\\).",
      "Tall is dominant, so both \\(TT\\) and \\(Tt\\) plants are tall.",
      {{"Cross", 3, {"punnett", "dominant"}}, {"Ratio", 3, {"3:1", "recessive"}}}});
  c.sets.push_back(genetics);

  EssaySetContent motion{9,
                         "physics",
                         "Motion and Forces",
                         "Newton's laws in words and equations.",
                         "Unit 2: Mechanics",
                         1,
                         {}};
  motion.prompts.push_back(EssayPrompt{
      901,
      "State Newton's second law and use \\(F = ma\\) to find the force on a \\(2\\,\\text{kg}\\) "
      "cart "
      "that speeds up at \\(3\\,\\text{m/s}^2\\).",
      "",
      10,
      0,
      true,
      true,
      "The net force equals mass times acceleration: \\(F = 2 \\times 3 = 6\\,\\text{N}\\).",
      "Always use the net force.",
      {{"Law", 5, {"net force", "acceleration", "mass"}}, {"Calculation", 5, {"6 n"}}}});
  c.sets.push_back(motion);

  EssaySetContent industry{
      10, "history", "The Industrial Revolution", "Causes and effects of industrial change.", "",
      1,  {}};
  industry.prompts.push_back(EssayPrompt{
      1001,
      "Why did the Industrial Revolution begin in Britain? Give two causes.",
      "",
      10,
      0,
      true,
      true,
      "Coal and iron close together, capital from trade, and new machines such as the steam "
      "engine.",
      "Any two well-explained causes earn full marks.",
      {{"Causes", 6, {"coal", "capital", "steam engine"}},
       {"Explanation", 4, {"trade", "factory"}}}});
  c.sets.push_back(industry);
  return c;
}

}  // namespace

const EssayContent& essayContent() {
  // A function-local static is initialised exactly once, even when several threads make the first
  // call together.
  static const EssayContent content = build();
  return content;
}

// Returns null for an unknown id. The first match wins, so set ids must be unique.
const EssaySetContent* findEssaySet(std::int64_t id) {
  for (const EssaySetContent& set : essayContent().sets) {
    if (set.id == id) {
      return &set;
    }
  }
  return nullptr;
}

// Searches across all sets, so prompt ids must be unique over the whole content and not just
// within a set. owner may be null when the set is not wanted; when nothing is found it is left
// unchanged, so check the returned pointer before reading it.
const EssayPrompt* findEssayPrompt(std::int64_t questionId, const EssaySetContent** owner) {
  for (const EssaySetContent& set : essayContent().sets) {
    for (const EssayPrompt& prompt : set.prompts) {
      if (prompt.id == questionId) {
        if (owner) {
          *owner = &set;
        }
        return &prompt;
      }
    }
  }
  return nullptr;
}

}  // namespace lumora::devbackend
