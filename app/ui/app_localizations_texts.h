#pragma once

// The plain texts of the catalogue: X(key, English, Arabic), grouped by the screens that show
// them. Keys with a placeholder or a plural form are methods of AppLocalizations.

// clang-format off
#define LUMORA_APP_TEXTS(X) \
  /* Sign-in page frame */ \
  X(changeLanguage, "Change language", "تغيير اللغة") \
  /* Welcome screen */ \
  X(welcomeTag, "A LITTLE PRACTICE. A LOT OF POSSIBILITY.", "خطوة صغيرة. إمكانيات كبيرة.") \
  X(welcomeTitle, "Make room for\nyour next breakthrough.", "خطوتك القادمة\nتبدأ بسؤال.") \
  X(welcomeSubtitle, "Practice with purpose. Understand your progress. Build confidence, one question at a time.", "تدرّب بوضوح، تابع تقدّمك، وابنِ ثقتك بنفسك سؤالًا بعد سؤال.") \
  X(getStarted, "Get started", "ابدأ الآن") \
  X(signIn, "Sign in", "تسجيل الدخول") \
  X(skipIntroduction, "Skip introduction", "تخطَّ المقدمة") \
  /* Welcome illustration */ \
  X(yourNextChapter, "YOUR NEXT CHAPTER", "فصلك القادم") \
  X(oneQuestionCloser, "One question closer.", "سؤال واحد أقرب.") \
  X(whatGrowsWithPractice, "What grows with practice?", "ما الذي ينمو مع التدرّب؟") \
  X(yourConfidence, "Your confidence.", "ثقتك بنفسك.") \
  X(smallStepsMeaningfulProgress, "Small steps. Meaningful progress.", "خطوات صغيرة. تقدّم ملموس.") \
  /* Sign-in form and its states */ \
  X(goodToHaveYouBack, "Good to have you back.", "أهلًا بعودتك.") \
  X(yourNextStepStartsHere, "Your next step starts here.", "خطوتك القادمة تبدأ هنا.") \
  X(emailAddress, "Email address", "البريد الإلكتروني") \
  X(password, "Password", "كلمة المرور") \
  X(forgotPassword, "Forgot password?", "نسيت كلمة المرور؟") \
  X(newToLumora, "New to Lumora?", "جديد في Lumora؟") \
  X(createAccount, "Create account", "إنشاء حساب") \
  X(workingOnIt, "Working on it…", "جارٍ التنفيذ…") \
  X(showPassword, "Show password", "إظهار كلمة المرور") \
  X(hidePassword, "Hide password", "إخفاء كلمة المرور") \
  X(orUseEmail, "or use email", "أو باستخدام البريد الإلكتروني") \
  X(continueWithGoogle, "Continue with Google", "المتابعة باستخدام Google") \
  X(signUpWithGoogle, "Sign up with Google", "التسجيل باستخدام Google") \
  X(gettingYourSpaceReady, "Getting your space ready…", "نجهّز مساحة التعلّم…") \
  X(backToSignIn, "Back to sign in", "العودة لتسجيل الدخول") \
  X(returnToSignIn, "Return to sign in", "العودة لتسجيل الدخول") \
  X(tryAgain, "Try again", "حاول مجددًا") \
  X(cancel, "Cancel", "إلغاء") \
  X(continueInYourBrowser, "Continue in your browser.", "تابع في المتصفح.") \
  X(chooseGoogleAccountInBrowser, "Choose your Google account in the browser. We’ll pick up here when you return.", "اختر حساب Google في المتصفح. سنكمل هنا عند عودتك.") \
  X(openGoogleAgain, "Open Google again", "فتح Google مجددًا") \
  X(checkYourInbox, "Check your inbox.", "تحقّق من بريدك.") \
  X(openVerificationLink, "Open the verification link in your email, then return here to sign in.", "افتح رابط التأكيد في بريدك الإلكتروني، ثم عُد إلى هنا لتسجيل الدخول.") \
  X(letsGetYouBackIn, "Let’s get you back in.", "لنساعدك على العودة.") \
  X(sendResetLink, "Send reset link", "إرسال رابط الاستعادة") \
  X(resetLinkSentNotice, "If an account uses this email, you’ll receive a reset link. Complete the reset in your browser, then return to sign in.", "إذا كان هناك حساب بهذا البريد، فستصلك رسالة استعادة. غيّر كلمة المرور في المتصفح، ثم عُد لتسجيل الدخول.") \
  X(storageProblemTitle, "Let’s finish signing out.", "لنُكمل تسجيل الخروج.") \
  X(storageProblemSubtitle, "Your sign-in data couldn’t be cleared from this device. Try again to finish safely.", "تعذّر مسح بيانات الدخول من هذا الجهاز. حاول مجددًا لإكمال ذلك بأمان.") \
  X(resetLinkExplanation, "We’ll email you a link to reset your password on ", "سنرسل لك رابطًا لإعادة تعيين كلمة المرور على ") \
  /* Field validation */ \
  X(pleaseCompleteThisField, "Please complete this field.", "يرجى إكمال هذا الحقل.") \
  X(enterValidEmail, "Enter a valid email address.", "أدخل بريدًا إلكترونيًا صحيحًا.") \
  X(enterValidPhone, "Enter a valid phone number (7–20 characters).", "أدخل رقم هاتف صحيحًا (٧–٢٠ حرفًا).") \
  X(enterFullName, "Enter your full name within the character limit.", "أدخل اسمك الكامل ضمن عدد الأحرف المسموح.") \
  X(newPasswordRule, "Use at least 8 characters, including a non-space character.", "استخدم ٨ أحرف على الأقل، ولا تستخدم مسافات فقط.") \
  X(passwordsDontMatch, "The passwords don’t match.", "كلمتا المرور غير متطابقتين.") \
  /* Sign-up wizard */ \
  X(details, "Details", "بياناتك") \
  X(education, "Education", "دراستك") \
  X(review, "Review", "المراجعة") \
  X(continueButton, "Continue", "متابعة") \
  X(back, "Back", "رجوع") \
  X(edit, "Edit", "تعديل") \
  X(letsGetAcquainted, "Let’s get acquainted.", "لنتعرّف عليك.") \
  X(aFewDetails, "A few details to make this space yours.", "بعض التفاصيل لنجهّز لك مساحة التعلّم.") \
  X(emailVerifiedWithGoogle, "Your email is verified with Google.", "تم تأكيد بريدك الإلكتروني باستخدام Google.") \
  X(fullName, "Full name", "الاسم الكامل") \
  X(phoneNumber, "Phone number", "رقم الهاتف") \
  X(aSecureStart, "A secure start.", "بداية آمنة.") \
  X(newPasswordAdvice, "Use at least 8 characters. Choose a password you don’t use elsewhere.", "استخدم ٨ أحرف على الأقل، واختر كلمة مرور لا تستخدمها في مكان آخر.") \
  X(confirmPassword, "Confirm password", "تأكيد كلمة المرور") \
  X(everythingInPlace, "Everything in place?", "هل كل شيء جاهز؟") \
  X(checkYourDetails, "Check your details before creating your account.", "راجع بياناتك قبل إنشاء حسابك.") \
  /* Education choices */ \
  X(findYourLearningPath, "Find your learning path.", "اختر مسارك الدراسي.") \
  X(matchQuestionBank, "We’ll match your question bank to your studies.", "سنختار بنك الأسئلة المناسب لدراستك.") \
  X(loadingStudyOptions, "Loading your study options…", "جارٍ تحميل الخيارات الدراسية…") \
  X(educationStage, "Education stage", "المرحلة الدراسية") \
  X(primarySchools, "Primary schools", "المرحلة الابتدائية") \
  X(elementarySchool, "Elementary school", "المرحلة الإعدادية") \
  X(secondarySchool, "Secondary school", "المرحلة الثانوية") \
  X(universityStudents, "University Students", "طلاب الجامعات") \
  X(schoolSystem, "School system", "النظام الدراسي") \
  X(college, "College", "الكلية") \
  X(sectionDepartment, "Section / department", "الشعبة / القسم") \
  X(grade, "Grade", "الصف الدراسي") \
  X(yearOfStudy, "Year of study", "السنة الدراسية") \
  X(selectAnOption, "Select an option", "اختر من القائمة") \
  X(noOptionsAvailable, "No options are available for this selection.", "لا توجد خيارات متاحة لهذا الاختيار.") \
  X(completeEducationChoices, "Complete your education choices, including the required section.", "أكمل بيانات دراستك، بما فيها الشعبة المطلوبة.") \
  /* Sign-in error messages */ \
  X(errorNetwork, "We couldn’t connect. Check your connection and try again.", "تعذّر الاتصال. تحقّق من اتصالك ثم حاول مجددًا.") \
  X(errorRateLimit, "Too many attempts. Please wait a little before trying again.", "محاولات كثيرة. يُرجى الانتظار قليلًا قبل المحاولة مجددًا.") \
  X(errorInvalidCredentials, "The email or password is incorrect.", "البريد الإلكتروني أو كلمة المرور غير صحيحين.") \
  X(errorPhoneRegistered, "This phone number is already registered. Use another number or sign in.", "رقم الهاتف مسجّل بالفعل. استخدم رقمًا آخر أو سجّل الدخول.") \
  X(errorEmailRegistered, "This email is already registered. Sign in or reset your password.", "البريد الإلكتروني مسجّل بالفعل. سجّل الدخول أو استعد كلمة المرور.") \
  X(errorConfiguration, "Sign-in isn’t configured for this build. Please contact support.", "تسجيل الدخول غير مهيّأ في هذا الإصدار. يُرجى التواصل مع الدعم.") \
  X(errorInvalidCallback, "This sign-in link is invalid or expired. Start Google sign-in again.", "رابط تسجيل الدخول غير صالح أو منتهي. ابدأ تسجيل الدخول باستخدام Google مجددًا.") \
  X(errorStudentNotFound, "We couldn’t find your student profile. Please contact support.", "تعذّر العثور على ملفك الدراسي. يُرجى التواصل مع الدعم.") \
  X(errorSecureStorage, "Secure sign-in could not start. Reopen the app and check that secure storage is available. If this continues, contact support.", "تعذّر بدء تسجيل الدخول الآمن. أعد فتح التطبيق وتحقّق من توفّر التخزين الآمن. إذا استمرت المشكلة، تواصل مع الدعم.") \
  X(errorEmailNotConfirmed, "Confirm your email using the link in your inbox before signing in.", "أكّد بريدك الإلكتروني باستخدام الرابط المرسل إليك قبل تسجيل الدخول.") \
  X(errorGeneric, "We couldn’t finish this request. Please try again. If you just created an account, try signing in first.", "تعذّر إكمال الطلب. حاول مجددًا. إذا أنشأت حسابًا للتو، فجرّب تسجيل الدخول أولًا.") \
  /* Desktop sidebar */ \
  X(expandSidebar, "Expand sidebar", "توسيع الشريط الجانبي") \
  X(collapseSidebar, "Collapse sidebar", "طي الشريط الجانبي") \
  /* Test player */ \
  X(previous, "Previous", "السابق") \
  X(next, "Next", "التالي") \
  X(finishTest, "Finish Test", "إنهاء الاختبار") \
  X(checkAnswer, "Check Answer", "تحقق من الإجابة") \
  X(savingAnswer, "Saving answer", "جارٍ حفظ الإجابة") \
  X(answerNotSaved, "Your answer could not be saved. Please try again.", "تعذر حفظ إجابتك. حاول مرة أخرى.") \
  X(questionNumberLabel, "Question", "السؤال") \
  X(pointSingular, "Point", "نقطة") \
  X(pointPlural, "Points", "نقاط") \
  X(choiceCorrect, "Correct", "صحيحة") \
  X(choiceIncorrect, "Incorrect", "خطأ") \
  X(correctAnswerFeedback, "Correct Answer!", "إجابة صحيحة!") \
  X(viewExplanation, "View Explanation", "عرض الشرح") \
  X(hideExplanation, "Hide Explanation", "إخفاء الشرح") \
  X(explanationTitle, "Explanation", "الشرح") \
  X(zoomImage, "Zoom", "تكبير") \
  X(closeImage, "Close", "إغلاق") \
  X(bookmarkQuestion, "Bookmark", "حفظ السؤال") \
  X(reportQuestion, "Report", "إبلاغ عن مشكلة") \
  X(questionsPalette, "Questions Palette", "لوحة الأسئلة") \
  X(moreOptions, "More options", "خيارات أخرى") \
  X(retakePracticeTest, "Retake Practice Test", "إعادة الاختبار التدريبي") \
  /* Settings and account */ \
  X(home, "Home", "الرئيسية") \
  X(settings, "Settings", "الإعدادات") \
  X(settingsIntroduction, "Manage your account, preferences, and device-specific app behavior.", "إدارة حسابك، وتفضيلاتك، وسلوك التطبيق على هذا الجهاز.") \
  X(logOut, "Log Out", "تسجيل الخروج") \
  X(logOutDescription, "Log out from this device and return to login.", "تسجيل الخروج من هذا الجهاز والعودة لصفحة الدخول.") \
  X(loggingOut, "Logging out...", "جارٍ تسجيل الخروج...") \
  X(confirmLogout, "Confirm Logout", "تأكيد تسجيل الخروج") \
  X(logoutWarning, "Logging out will securely wipe your local database (lumora.db), uncommitted cache, and hardware session tokens. You will need to sign in again.", "سيؤدي تسجيل الخروج إلى مسح قاعدة البيانات المحلية (lumora.db) ومفاتيح الجلسة بأمان. ستحتاج لتسجيل الدخول مجدداً.") \
  X(feedback, "Feedback", "الملاحظات والآراء") \
  X(feedbackSubtitle, "Send feedback to help improve Lumora.", "أرسل رأيك وملاحظاتك لمساعدتنا في تحسين تطبيق Lumora.") \
  X(yourRating, "Your Rating", "تقييمك") \
  X(feedbackHint, "Tell us what you like or what we can improve...", "أخبرنا برأيك أو بما تود تحسينه...") \
  X(feedbackThanks, "Thank you for your feedback!", "شكراً لمشاركتنا رأيك وملاحظاتك!") \
  X(feedbackFailed, "Failed to submit feedback. Please try again.", "فشل إرسال الملاحظات. يرجى المحاولة مجدداً.") \
  X(submitting, "Submitting...", "جارٍ الإرسال...") \
  X(submitFeedback, "Submit Feedback", "إرسال الملاحظات") \
  X(dailyLearningGoal, "Daily Learning Goal", "الهدف اليومي") \
  X(dailyGoalDescriptionWithUrt, "Set how many questions and URT passages you want to complete each day. Hit your goal to earn bonus XP and grow your streak.", "حدد عدد الأسئلة وقطع URT التي تريد إنجازها يومياً. حقق هدفك لتكسب مكافأة XP إضافية وتمدّ شعلة حماسك.") \
  X(dailyGoalDescription, "Set how many questions you want to complete each day. Hit your goal to earn bonus XP and grow your streak.", "حدد عدد الأسئلة التي تريد إنجازها يومياً. حقق هدفك لتكسب مكافأة XP إضافية وتمدّ شعلة حماسك.") \
  X(todaysGoalProgress, "Today's Goal Progress", "تقدم هدفك لليوم") \
  X(goalAchieved, "Goal Achieved! 🔥", "تم تحقيق الهدف اليومي بنجاح! 🔥") \
  X(dailyQuestionTarget, "Daily Question Target", "حدد هدفك اليومي من الأسئلة") \
  X(questionsAcrossBanks, "Questions across TOC and question banks", "أسئلة من اختبارات الفصول وبنك الأسئلة") \
  X(paceCasual, "Casual", "هادئ") \
  X(paceRegular, "Regular", "منتظم") \
  X(paceIntensive, "Intensive", "مكثف") \
  X(paceStemBeast, "STEM Beast", "بطل STEM") \
  X(dailyUrtPassages, "Daily URT Passages", "هدف قطع القراءة اليومية (URT)") \
  X(passagesDescription, "Passages to keep your reading comprehension sharp", "قطع قراءة لتطوير مهارة القراءة والفهم") \
  X(saving, "Saving...", "جارٍ الحفظ...") \
  X(saveDailyGoal, "Save Daily Goal", "حفظ الهدف اليومي") \
  X(savedSuccessfully, "Saved Successfully!", "تم الحفظ بنجاح!") \
  X(darkMode, "Dark mode", "الوضع الداكن") \
  X(darkModeDescription, "Use darker colors for comfortable night reading.", "استخدام ألوان داكنة لقراءة مريحة ليلاً.") \
  X(soundEffects, "Sound effects", "المؤثرات الصوتية") \
  X(soundEffectsDescription, "Play audio feedback for actions and achievements.", "تشغيل المؤثرات الصوتية عند التفاعل والإنجازات.") \
  X(volume, "Volume", "مستوى الصوت") \
  X(testSound, "Test sound", "تجربة الصوت") \
  X(language, "Language", "اللغة") \
  X(autoAdvance, "Auto-advance after answer", "الانتقال التلقائي بعد الإجابة") \
  X(autoAdvanceDescription, "Automatically move to the next question when you pick an option.", "الانتقال التلقائي للسؤال التالي فور اختيار الإجابة.") \
  X(licences, "Licences", "التراخيص") \
  X(licencesDescription, "Notices of the fonts, libraries and data inside Lumora.", "إشعارات الخطوط والمكتبات والبيانات المضمّنة في Lumora.") \
  X(licencesIntroduction, "Lumora is built with open-source software. Each notice below is shown with the full text of its licence.", "بُني Lumora ببرمجيات مفتوحة المصدر. يظهر كل إشعار أدناه مع النص الكامل لترخيصه.") \
  X(viewLicences, "View", "عرض") \
  X(closeLicences, "Done", "تم") \
  X(name, "Name", "الاسم") \
  X(mobileNumber, "Mobile Number", "رقم الهاتف") \
  X(email, "Email", "البريد الإلكتروني") \
  X(notAvailable, "Not available", "غير متوفر") \
  X(student, "Student", "طالب") \
  X(taviskoTeam, "Tavisko Team", "فريق تافيسكو")
// clang-format on
